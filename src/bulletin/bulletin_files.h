// The bulletin files: opened and locked before the scan, written through a small buffer,
// their old text cut away only when the first block of new text goes out, unlocked and closed.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "base/text.h"
#include "bulletin/layout.h"
#include "platform/platform.h"

namespace corvwait {

/// One open and locked bulletin with its output buffer.
class BulletinFile {
 public:
  /// Bytes gathered before a block is written out.
  static constexpr std::size_t kBufferSize = 512;

  /// Checks path, opens it write-only (created empty when missing, not shortened) and locks
  /// it. Opening a file in `held` fails with "File already open", before the lock. origin
  /// says where the path came from, for the note of a refused name.
  /// `written` is the path as the configuration spells it, for the note of a missing folder.
  BulletinFile(Platform& platform, const Text& path, Bulletin which,
               const std::vector<FileIdentity>& held, std::string_view origin = {},
               std::string_view written = {});
  /// Closing on the failure path: text of this run already handed over is written out; a file
  /// that received none keeps its old content. Nothing thrown.
  ~BulletinFile();
  BulletinFile(const BulletinFile&) = delete;
  BulletinFile& operator=(const BulletinFile&) = delete;

  /// Appends the line and its line end, writing out every full block.
  void writeLine(std::string_view line);
  /// Writes out what the buffer holds, cutting the old text first if that is still pending.
  void writeOut();
  /// Releases the whole-file lock.
  void unlock();
  /// Writes out the rest (the cut included, so a file given no line ends up empty) and closes.
  void close();
  /// The identity of the open file.
  FileIdentity identity() const { return identity_; }
  /// The bytes of this run's text handed to the file so far, line ends included.
  std::int64_t size() const { return size_; }
  /// Whom to tell, with a note for standard error, when a failure leaves this bulletin with
  /// only part of this run's text.
  void tellWhenLeftShort(std::function<void(std::string)> tell) {
    tellLeftShort_ = std::move(tell);
  }
  /// Marks every line as handed over: the bulletin is complete once written out.
  void markComplete() { complete_ = true; }

 private:
  void putBlock(std::string_view bytes);
  /// Appends bytes to the buffer, writing out each block as it fills.
  void append(std::string_view bytes);
  Step step(Step plain, Step colour) const { return which_ == Bulletin::kPlain ? plain : colour; }

  Bulletin which_;
  Platform& platform_;
  Text path_;
  std::function<void(std::string)> tellLeftShort_;
  bool complete_ = false;
  std::unique_ptr<File> file_;
  FileIdentity identity_;
  bool cutPending_ = true;
  std::int64_t size_ = 0;
  std::array<char, kBufferSize> buffer_;
  std::size_t buffered_ = 0;  // Bytes of buffer_ in use; always fewer than kBufferSize.
};

/// Which bulletins a run writes, and where: what the bulletin files take from the configuration.
struct BulletinFileSettings {
  std::string plainPath;        ///< The plain bulletin's path.
  std::string colourPath;       ///< The colour bulletin's path.
  std::string plainAsWritten;   ///< The plain bulletin's path in the configuration's spelling.
  std::string colourAsWritten;  ///< The colour bulletin's path in the configuration's spelling.
  bool plainEnabled = false;    ///< Whether the plain bulletin is written at all.
  bool colourEnabled = false;   ///< Whether the colour bulletin is written at all.
  /// Where each path came from ("line 5 of /bbs/CORVWAIT.CFG, the plain bulletin"), for the
  /// notes of refused names.
  std::string plainOrigin;
  std::string colourOrigin;
  /// Told, on the failure path, of each bulletin left with part of this run's text alone.
  std::function<void(std::string)> tellLeftShort;
};

/// The note for a bulletin at `path` whose folder is missing ("Path not found"): the folder
/// made absolute, the components that do not exist spelt as `written` (the same path in the
/// configuration's letter case) spells them rather than as a new name would be; empty when
/// no folder on the way is missing.
std::string missingFolderNote(Platform& platform, const Text& path, std::string_view written);

/// Called with `failure` being handled, for the bulletin at path: a "Path not found" thrown
/// again with missingFolderNote as its note, anything else thrown again as it is.
[[noreturn]] void rethrowSpellingMissingFolder(Platform& platform, const Failure& failure,
                                               const Text& path, std::string_view written);

/// The enabled bulletins of a run, plain before colour, as the layout's sink.
class BulletinFiles final : public BulletinSink {
 public:
  /// The bulletins that settings name, none opened yet. No bulletin may be a file in `held`
  /// (the message base) nor standard input, output or error, nor the colour one the plain one.
  BulletinFiles(Platform& platform, BulletinFileSettings settings, std::vector<FileIdentity> held);

  /// Opens and locks the named bulletin, if it is enabled: the plain one before the colour
  /// one, each once.
  void open(Bulletin bulletin);

  /// Hands a line to the named bulletin; a disabled one takes nothing.
  void writeBulletinLine(Bulletin bulletin, std::string_view line) override;
  /// The end of a run that wrote its lines: each bulletin written out and then unlocked,
  /// plain before colour, then both closed.
  void finishBulletins();
  /// The end of a run that wrote no line: every enabled bulletin closed, left empty.
  void closeEmpty();
  /// The bytes handed to the named bulletin so far; 0 for a disabled one.
  std::int64_t size(Bulletin bulletin) const {
    const auto& file = bulletin == Bulletin::kPlain ? plain_ : colour_;
    return file ? file->size() : 0;
  }

 private:
  std::optional<BulletinFile>& slot(Bulletin bulletin) {
    return bulletin == Bulletin::kPlain ? plain_ : colour_;
  }

  Platform& platform_;
  BulletinFileSettings settings_;
  std::vector<FileIdentity> held_;
  std::optional<BulletinFile> plain_;
  std::optional<BulletinFile> colour_;
};

}  // namespace corvwait
