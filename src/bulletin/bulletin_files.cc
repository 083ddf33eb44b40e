#include "bulletin/bulletin_files.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>

#include "base/failure.h"
#include "base/file_name.h"
#include "platform/file_rules.h"

namespace corvwait {
namespace {

std::span<const std::uint8_t> asBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string alreadyOpenNote(Platform& platform, const Text& path) {
  try {
    return "cannot write " + displayText(platform.absolutePath(path)) +
           ": it is a file the run already holds (CORV.INX, CORV.DAT, the configuration, the "
           "plain bulletin, or standard input, output or error)";
  } catch (const std::bad_alloc&) {
    return std::string();
  }
}

/// The folders of a path, each as the prefix that names it ("a", "a/b"), separators kept.
std::vector<std::size_t> folderEnds(std::string_view path) {
  std::vector<std::size_t> ends;
  for (std::size_t at = 0; at < path.size(); ++at) {
    if ((path[at] == '/' || path[at] == '\\') && at > 0) ends.push_back(at);
  }
  return ends;
}

}  // namespace

std::string missingFolderNote(Platform& platform, const Text& path, std::string_view written) {
  if (written.size() != path.size()) return std::string();
  const std::vector<std::size_t> ends = folderEnds(path);
  for (const std::size_t end : ends) {
    const std::string_view folder = std::string_view(path).substr(0, end);
    if (platform.identify(folder)) continue;
    // The first missing folder: what leads to it exists and is shown as it is on disk, the
    // rest of the folders as the line wrote them.
    const auto separator = folder.find_last_of("/\\");
    const std::size_t start = separator == std::string_view::npos ? 0 : separator + 1;
    const std::string existing = platform.absolutePath(
        start == 0 ? std::string_view(".") : folder.substr(0, std::max<std::size_t>(start - 1, 1)));
    // Joined as the system writes its own paths.
    const char join =
        existing.find('/') == std::string::npos && existing.find('\\') != std::string::npos ? '\\'
                                                                                            : '/';
    std::string shown = existing;
    if (!shown.ends_with(join)) shown.push_back(join);
    shown.append(written.substr(start, ends.back() - start));
    return "cannot create " + displayText(platform.absolutePath(path)) + ": there is no folder " +
           displayText(shown);
  }
  return std::string();
}

void rethrowSpellingMissingFolder(Platform& platform, const Failure& failure, const Text& path,
                                  std::string_view written) {
  if (failure.what() != std::string_view(message::kPathNotFound)) throw;
  std::string note = missingFolderNote(platform, path, written);
  if (note.empty()) throw;
  throw Failure(message::kPathNotFound, std::move(note));
}

BulletinFile::BulletinFile(Platform& platform, const Text& path, Bulletin which,
                           const std::vector<FileIdentity>& held, std::string_view origin,
                           std::string_view written)
    : which_(which), platform_(platform), path_(path) {
  {
    StepScope scope(step(Step::kOpenPlainBulletin, Step::kOpenColourBulletin));
    checkFileName(
        path,
        origin.empty() ? std::function<std::string()>() : [origin] { return std::string(origin); });
    checkDrive(platform, path);
    // The file actually opened is compared, not what the path named a moment before: a link
    // or a second name put in place in between would otherwise turn the rewrite against the
    // message base or the log. Opening cuts nothing, so a refusal here leaves the file as it
    // was.
    std::unique_ptr<File> opened;
    try {
      opened = openOutputFile(platform, path, message::kTooManyFiles);
    } catch (const Failure& failure) {
      rethrowSpellingMissingFolder(platform, failure, path, written);
    }
    identity_ = opened->identity();
    if (std::find(held.begin(), held.end(), identity_) != held.end()) {
      throw Failure(message::kFileAlreadyOpen, alreadyOpenNote(platform, path));
    }
    file_ = std::move(opened);
  }
  StepScope scope(step(Step::kLockPlainBulletin, Step::kLockColourBulletin));
  file_->lock();
}

BulletinFile::~BulletinFile() {
  if (!file_) return;
  // Only text of this run goes out here: a bulletin still holding its old text and given
  // nothing new is left as it was.
  if (!cutPending_ || buffered_ != 0) {
    bool leftShort = !complete_;
    try {
      writeOut();
    } catch (...) {
      // The run is already ending with the failure that brought it here; a second one, even
      // a lack of memory for its message, must not escape a destructor and end the process.
      leftShort = true;
    }
    if (leftShort && tellLeftShort_) {
      try {
        tellLeftShort_(displayText(platform_.absolutePath(path_)) +
                       " is left short: it holds only the beginning of this run's text, what "
                       "was written of it before the failure");
      } catch (...) {
        // As above: the note is the sysop's help, not worth a second failure.
      }
    }
  }
}

void BulletinFile::writeLine(std::string_view line) {
  size_ += static_cast<std::int64_t>(line.size()) + 2;
  // Most lines fit in what is left of the block: one copy and the line end. Nothing there can
  // fail, so the step is named only where a block goes out.
  if (line.size() + 2 < kBufferSize - buffered_) {
    char* to = buffer_.data() + buffered_;
    std::copy(line.begin(), line.end(), to);
    to[line.size()] = '\r';
    to[line.size() + 1] = '\n';
    buffered_ += line.size() + 2;
    return;
  }
  StepScope scope(step(Step::kWritePlainBulletin, Step::kWriteColourBulletin));
  append(line);
  append("\r\n");
}

void BulletinFile::append(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t piece = std::min(bytes.size(), kBufferSize - buffered_);
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(piece),
              buffer_.data() + buffered_);
    buffered_ += piece;
    bytes.remove_prefix(piece);
    if (buffered_ == kBufferSize) {
      buffered_ = 0;
      putBlock(std::string_view(buffer_.data(), kBufferSize));
    }
  }
}

void BulletinFile::writeOut() {
  StepScope scope(step(Step::kWritePlainBulletin, Step::kWriteColourBulletin));
  const std::size_t pending = buffered_;
  buffered_ = 0;
  putBlock(std::string_view(buffer_.data(), pending));
}

void BulletinFile::putBlock(std::string_view bytes) {
  try {
    if (cutPending_) {
      cutPending_ = false;
      file_->truncate();
    }
    if (!bytes.empty()) file_->write(asBytes(bytes));
  } catch (...) {
    // A refused write closes this bulletin at once with what it took.
    buffered_ = 0;
    file_.reset();
    throw;
  }
}

void BulletinFile::unlock() {
  StepScope scope(step(Step::kUnlockPlainBulletin, Step::kUnlockColourBulletin));
  file_->unlock();
}

void BulletinFile::close() {
  if (!file_) return;
  writeOut();
  StepScope scope(step(Step::kClosePlainBulletin, Step::kCloseColourBulletin));
  file_.reset();
}

BulletinFiles::BulletinFiles(Platform& platform, BulletinFileSettings settings,
                             std::vector<FileIdentity> held)
    : platform_(platform), settings_(std::move(settings)), held_(std::move(held)) {
  // A bulletin named /dev/stdout while the output goes to last night's log must not cut it.
  for (const FileIdentity& standard : platform.standardFileIdentities()) held_.push_back(standard);
}

void BulletinFiles::open(Bulletin bulletin) {
  const bool plain = bulletin == Bulletin::kPlain;
  if (!(plain ? settings_.plainEnabled : settings_.colourEnabled)) return;
  std::optional<BulletinFile>& file = slot(bulletin);
  file.emplace(platform_, plain ? settings_.plainPath : settings_.colourPath, bulletin, held_,
               plain ? settings_.plainOrigin : settings_.colourOrigin,
               plain ? settings_.plainAsWritten : settings_.colourAsWritten);
  file->tellWhenLeftShort(settings_.tellLeftShort);
  if (plain) held_.push_back(file->identity());
}

void BulletinFiles::writeBulletinLine(Bulletin bulletin, std::string_view line) {
  if (auto& file = slot(bulletin)) file->writeLine(line);
}

void BulletinFiles::finishBulletins() {
  // Each file is complete before its lock goes, so a board that waits for the lock never
  // reads half a bulletin.
  for (auto* file : {&plain_, &colour_}) {
    if (*file) (*file)->markComplete();
  }
  for (auto* file : {&plain_, &colour_}) {
    if (!*file) continue;
    (*file)->writeOut();
    (*file)->unlock();
  }
  for (auto* file : {&plain_, &colour_}) {
    if (*file) (*file)->close();
  }
}

void BulletinFiles::closeEmpty() {
  for (auto* file : {&plain_, &colour_}) {
    if (*file) (*file)->close();
  }
}

}  // namespace corvwait
