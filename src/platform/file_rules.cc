/*
 * Decides which entries on the way to a file are acceptable, and words the refusals. An open
 * function or inspectOutputFile builds an OpeningRules for the file's role and access and hands it
 * to Platform::openFile. The platform shows it what it meets, and judge either returns, which lets
 * the entry pass, or throws a Failure. checkDrive stands apart: it works from the path's text and
 * Platform::hasDrive, and the open functions here do not call it.
 */
#include "platform/file_rules.h"

#include <new>
#include <string>

#include "base/failure.h"
#include "base/text.h"
#include "platform/operation.h"
#include "platform/windows_rules.h"

namespace corvwait {
namespace {

const char* roleText(FileRole role) {
  switch (role) {
    case FileRole::kBulletin:
      return "a bulletin";
    case FileRole::kMessageBaseFile:
      return "a message base file";
    case FileRole::kConfiguration:
      return "the configuration";
  }
  return "a file";
}

// Regular files, folders and device names have cases of their own in judgeFile and do not get
// here. A type without words, such as kOtherDevice, becomes "a device".
const char* typeText(FileType type) {
  switch (type) {
    case FileType::kCharacterDevice:
      return "a character device";
    case FileType::kBlockDevice:
      return "a block device";
    case FileType::kFifo:
      return "a FIFO";
    case FileType::kSocket:
      return "a socket";
    case FileType::kPipe:
      return "a pipe";
    case FileType::kRegular:
    case FileType::kFolder:
    case FileType::kOtherDevice:
    case FileType::kDeviceName:
      break;
  }
  return "a device";
}

/// A note made where memory allows: the refusal stands without it.
template <typename MakeNote>
[[noreturn]] void refuse(const char* message, MakeNote makeNote) {
  // Stays empty when makeNote runs out of memory, so the Failure still goes out with its message.
  // Another exception from makeNote would pass through in its place.
  std::string note;
  try {
    note = makeNote();
  } catch (const std::bad_alloc&) {
    // Reported without its note.
  }
  throw Failure(message, std::move(note));
}

}  // namespace

// callersCheck is not owned: null means that there is no further check, and otherwise it must
// outlive these rules.
OpeningRules::OpeningRules(FileRole role, Access access, std::uint32_t runningUser,
                           ReadOnlyWords readOnly, EntryCheck* callersCheck)
    : role_(role),
      access_(access),
      runningUser_(runningUser),
      readOnly_(readOnly),
      callersCheck_(callersCheck) {}

// The user and the read-only wording are asked for once, here, so judge needs no platform.
OpeningRules::OpeningRules(Platform& platform, FileRole role, Access access,
                           EntryCheck* callersCheck)
    : OpeningRules(role, access, platform.runningUser(), platform.readOnlyWords(), callersCheck) {}

// For folders and links the caller's check speaks first, so its refusal of a link wins over the
// ownership rule. For files it comes after judgeFile, and does not see a file which that has
// refused.
void OpeningRules::judge(const EntryStatus& entry) {
  switch (entry.kind) {
    case EntryKind::kFolder:
      if (callersCheck_ != nullptr) callersCheck_->judge(entry);
      return;
    case EntryKind::kLink:
      if (callersCheck_ != nullptr) callersCheck_->judge(entry);
      // Whoever may write the link's folder could otherwise aim a run as root at any file.
      if (entry.owner == 0 || entry.owner == runningUser_) return;
      refuse(message::kPathFileAccessError, [&] {
        return displayText(entry.path) + ": a symbolic link owned by user " +
               std::to_string(entry.owner) +
               ", not followed (only links of root or of the user running corvwait are)";
      });
    case EntryKind::kFile:
      judgeFile(entry);
      // A file may be shown both before and after it is opened. judgeFile runs each time, the
      // caller's check just for the opened one, so that it judges the file that will be used.
      if (entry.opened && callersCheck_ != nullptr) callersCheck_->judge(entry);
      return;
  }
}

// The type is judged before the read-only mark, so a read-only block device is reported as a
// device.
void OpeningRules::judgeFile(const EntryStatus& entry) const {
  switch (entry.type) {
    case FileType::kRegular:
      break;
    case FileType::kFolder:
      // As DOS refuses a folder.
      refuse(message::kPathFileAccessError, [&] {
        return refusalNote(Operation::kOpen, entry.path, "it is a folder, not a file");
      });
    case FileType::kDeviceName:
      refuse(message::kDeviceUnavailable,
             [&] { return "cannot open \"" + displayText(entry.path) + "\": " + entry.reason; });
    default:
      // Opening a modem line or a tape drive does things of its own, and a FIFO waits for a
      // reader: the platform shows such a file before it opens it.
      refuse(message::kDeviceUnavailable, [&] {
        return refusalNote(Operation::kOpen, entry.path,
                           std::string("it is ") + typeText(entry.type) + ", and " +
                               roleText(role_) + " must be a regular file");
      });
  }
  // Only regular files get this far. With kRead the mark does not matter; with kWrite and
  // kReadWrite it refuses the file.
  if (access_ == Access::kRead || !entry.readOnly) return;
  refuse(message::kPathFileAccessError, [&] {
    return refusalNote(Operation::kOpen, entry.path,
                       "it is read-only (" + std::string(readOnly_.mark) +
                           "); corvwait does not write it until " + std::string(readOnly_.mend));
  });
}

void checkDrive(Platform& platform, std::string_view path) {
  const std::optional<char> letter = windows_rules::driveLetter(path);
  if (!letter) return;
  const std::optional<bool> present = platform.hasDrive(*letter);
  // An empty answer is not equal to true, so it goes on to the refusal as false does. For "Q:\X",
  // an empty answer gives the advice to drop the letter, and false gives the text that names drive
  // Q.
  if (present == true) return;
  refuse(message::kDeviceUnavailable, [&] {
    if (!present) {
      return "the file name \"" + displayText(path) +
             "\" starts with a drive letter, which this system has not: give a path without it";
    }
    return "the file name \"" + displayText(path) + "\" names drive " + *letter +
           ":, which this system has not: give a drive that is there, or a path without one";
  });
}

std::unique_ptr<File> openExisting(Platform& platform, std::string_view path, Access access,
                                   std::string_view otherRefusal) {
  // Without a caller's check, these rules alone judge the walk.
  OpeningRules rules(platform, FileRole::kMessageBaseFile, access);
  return platform.openFile(path, {access, IfMissing::kFail, otherRefusal}, rules);
}

std::unique_ptr<File> openOrCreate(Platform& platform, std::string_view path, Access access,
                                   std::string_view otherRefusal) {
  OpeningRules rules(platform, FileRole::kMessageBaseFile, access);
  return platform.openFile(path, {access, IfMissing::kCreate, otherRefusal}, rules);
}

std::unique_ptr<File> openOutputFile(Platform& platform, std::string_view path,
                                     std::string_view otherRefusal) {
  // kWrite is what makes judgeFile refuse a read-only bulletin.
  OpeningRules rules(platform, FileRole::kBulletin, Access::kWrite);
  return platform.openFile(path, {Access::kWrite, IfMissing::kCreate, otherRefusal}, rules);
}

std::unique_ptr<File> openChecked(Platform& platform, std::string_view path, EntryCheck& check,
                                  std::string_view otherRefusal) {
  OpeningRules rules(platform, FileRole::kConfiguration, Access::kRead, &check);
  return platform.openFile(path, {Access::kRead, IfMissing::kFail, otherRefusal}, rules);
}

OutputFileState inspectOutputFile(Platform& platform, std::string_view path,
                                  std::string_view otherRefusal) {
  // Role and access are those of openOutputFile, so judge refuses the same entries with the same
  // notes.
  OpeningRules rules(platform, FileRole::kBulletin, Access::kWrite);
  const std::unique_ptr<File> file =
      platform.openFile(path, {Access::kWrite, IfMissing::kGiveNothing, otherRefusal}, rules);
  OutputFileState state;
  // Under kGiveNothing a missing file comes back as null, and the default state already says that
  // nothing exists.
  if (!file) return state;
  state.exists = true;
  state.identity = file->identity();
  // The holder is asked for, and no lock is taken. The file closes on return, so the state is a
  // snapshot that another process may change at once.
  state.lockedBy = file->lockHolder();
  return state;
}

}  // namespace corvwait
