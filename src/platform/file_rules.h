// The rules of opening the run's files, the same on every system, above the Platform that
// carries the opens out: which files are refused, with which failure and which note. The
// platform says what each entry on the way is; these rules decide.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace corvwait {

/// What a file is to the run, as a refusal's note names it.
enum class FileRole { kBulletin, kMessageBaseFile, kConfiguration };

/// The judge of every entry of a walk to one of the run's files, in the order of its
/// refusals: a symbolic link is followed only when root or the running user owns it; the file
/// must be a regular file (a folder is "Path/File access error", a device, FIFO, socket or a
/// device's name "Device unavailable"); for writing, a file the system marks read-only is
/// refused ("Path/File access error"), for root as well, as DOS refuses one; then the
/// caller's own check, when given, judges the folders, the links and the file as opened.
class OpeningRules final : public EntryCheck {
 public:
  OpeningRules(FileRole role, Access access, std::uint32_t runningUser, ReadOnlyWords readOnly,
               EntryCheck* callersCheck = nullptr);
  /// The rules for an open through platform, which says who runs and how it words read-only.
  OpeningRules(Platform& platform, FileRole role, Access access,
               EntryCheck* callersCheck = nullptr);

  void judge(const EntryStatus& entry) override;

 private:
  void judgeFile(const EntryStatus& entry) const;

  FileRole role_;
  Access access_;
  std::uint32_t runningUser_;
  ReadOnlyWords readOnly_;
  EntryCheck* callersCheck_;
};

/// What a run would find at a bulletin's path, looked at without creating, cutting or locking.
struct OutputFileState {
  bool exists = false;                  ///< A file is there; otherwise a run would create it.
  FileIdentity identity;                ///< The file's identity, when it exists.
  std::optional<std::string> lockedBy;  ///< Who holds a lock on it ("process 4711"), if anyone.
};

/// Fails with "Device unavailable", and a note naming the path, when path starts with a letter
/// and a colon that name no drive of the platform: any such path where it has no drives at
/// all, a letter with no volume behind it where it has them.
void checkDrive(Platform& platform, std::string_view path);

/// Opens an existing message base file under the rules; a refusal with no message of its own
/// gives otherRefusal.
std::unique_ptr<File> openExisting(Platform& platform, std::string_view path, Access access,
                                   std::string_view otherRefusal);

/// Opens a message base file as openExisting does, first creating it empty when it does not
/// exist (never through a link).
std::unique_ptr<File> openOrCreate(Platform& platform, std::string_view path, Access access,
                                   std::string_view otherRefusal);

/// Opens a bulletin for writing under the rules, creating it empty when it does not exist and
/// never cutting it.
std::unique_ptr<File> openOutputFile(Platform& platform, std::string_view path,
                                     std::string_view otherRefusal);

/// Opens the configuration for reading under the rules, check judging every folder passed
/// through, every link followed and the file as opened, before any byte is read.
std::unique_ptr<File> openChecked(Platform& platform, std::string_view path, EntryCheck& check,
                                  std::string_view otherRefusal);

/// What openOutputFile(path) would meet, found without creating, cutting or locking anything:
/// throws the Failure that it would throw, save for a lock held elsewhere, which lockedBy
/// names.
OutputFileState inspectOutputFile(Platform& platform, std::string_view path,
                                  std::string_view otherRefusal);

}  // namespace corvwait
