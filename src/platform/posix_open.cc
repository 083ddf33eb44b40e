#include "platform/posix_open.h"

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include "base/failure.h"
#include "base/ownership_note.h"
#include "base/text.h"
#include "platform/posix_errors.h"
#include "platform/posix_paths.h"

namespace corvwait {
namespace {

// As many links as Linux follows in one path before it gives up with ELOOP.
constexpr int kMostLinks = 40;

// O_NOFOLLOW meeting a link: ELOOP on Linux and macOS, EMLINK on FreeBSD.
bool isLinkRefusal(int err) { return err == ELOOP || err == EMLINK; }

/// A link's target that names nothing. The kernel's own links (/dev/stdout leads to
/// /proc/self/fd/1, whose text names a pipe or a terminal, not a path) are told apart by
/// following the link as the kernel does: what that finds is not opened, only looked at.
[[noreturn]] void failForMissingTarget(const std::string& linkPath) {
  struct stat found;
  if (stat(linkPath.c_str(), &found) == 0 && !S_ISREG(found.st_mode) && !S_ISDIR(found.st_mode)) {
    throw Failure(message::kDeviceUnavailable,
                  operationNote(Operation::kOpen, linkPath,
                                "the symbolic link leads to something other than a file"));
  }
  throw Failure(message::kFileNotFound,
                operationNote(Operation::kOpen, linkPath,
                              "the symbolic link leads to nothing, and no file is created "
                              "through a link"));
}

}  // namespace

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

namespace {

#ifdef O_PATH
// A descriptor that pins an entry without opening what it is: no device is touched, a link
// is the link itself, and a folder needs no read permission to be walked through.
constexpr int kLookFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
constexpr int kFolderFlags = kLookFlags | O_DIRECTORY;
#elif defined(O_SEARCH)
constexpr int kFolderFlags = O_SEARCH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

// Every open is non-blocking, so that nothing put in place of the file meanwhile can stall
// the run (cleared once the file is confirmed), and follows no link at the last component:
// the walk follows links itself, one by one.
int accessFlags(Access access) {
  switch (access) {
    case Access::kRead:
      return O_RDONLY;
    case Access::kWrite:
      return O_WRONLY;
    case Access::kReadWrite:
      return O_RDWR;
  }
  return O_RDONLY;
}

std::string joined(const std::string& folder, const std::string& name) {
  if (folder == ".") return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

FileType typeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::kRegular;
  if (S_ISDIR(mode)) return FileType::kFolder;
  if (S_ISCHR(mode)) return FileType::kCharacterDevice;
  if (S_ISBLK(mode)) return FileType::kBlockDevice;
  if (S_ISFIFO(mode)) return FileType::kFifo;
  if (S_ISSOCK(mode)) return FileType::kSocket;
  return FileType::kOtherDevice;
}

EntryStatus entryStatus(EntryKind kind, const std::string& path, const struct stat& status,
                        bool opened = true) {
  EntryStatus entry;
  entry.kind = kind;
  entry.path = absoluteOf(path);
  entry.owner = static_cast<std::uint32_t>(status.st_uid);
  entry.group = static_cast<std::uint32_t>(status.st_gid);
  entry.mode = static_cast<std::uint32_t>(status.st_mode & 07777);
  entry.type = typeOf(status.st_mode);
  entry.readOnly = (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  entry.opened = opened;
  return entry;
}

/// A walk's place: the folder reached, as a descriptor and as the path that named it. The
/// current folder, where a relative path starts, needs no descriptor of its own: a run that
/// may open only one more file can still open one there.
struct Place {
  Descriptor folder;
  std::string path;

  int fd() const { return folder.valid() ? folder.get() : AT_FDCWD; }
  bool status(struct stat& out) const {
    return folder.valid() ? fstat(folder.get(), &out) == 0 : stat(".", &out) == 0;
  }
};

/// A refusal of the system to open or create path; where it is a matter of permission, the
/// note says who owns the file (its status given) or else the folder at place (to create a
/// file there, or to look into it), its mode and who the run is.
[[noreturn]] void failForRefusal(int err, Operation operation, const Place& place,
                                 const std::string& path, const struct stat* file,
                                 std::string_view otherRefusal) {
  if (err == EACCES || err == EPERM) {
    struct stat folder;
    const bool ofFolder = file == nullptr;
    if (ofFolder && !place.status(folder)) {
      failForErrno(err, operation, otherRefusal, path);
    }
    const struct stat& owned = ofFolder ? folder : *file;
    throw Failure(std::string(messageForErrno(err, operation, otherRefusal)),
                  operationNote(operation, path,
                                std::string(std::strerror(err)) + "; " +
                                    ownershipNote(absoluteOf(ofFolder ? place.path : path),
                                                  accountName(owned.st_uid),
                                                  static_cast<std::uint32_t>(owned.st_mode & 07777),
                                                  accountName(geteuid()))));
  }
  failForErrno(err, operation, otherRefusal, path);
}

/// The entry name in the folder at place, a link not followed: its status, and where the
/// system can pin an entry without opening it, the descriptor that pins it (elsewhere only a
/// folder gets one, opened once it is known to be one). False when it names nothing.
bool lookAt(const Place& place, const std::string& name, Descriptor& entry, struct stat& status,
            const std::string& fullPath, Operation missingFolder, std::string_view otherRefusal) {
#ifdef O_PATH
  entry = Descriptor(::openat(place.fd(), name.c_str(), kLookFlags));
  const bool found = entry.valid() && fstat(entry.get(), &status) == 0;
#else
  const bool found = fstatat(place.fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
#endif
  if (found) return true;
  if (errno == ENOENT) return false;
  if (errno == ENOTDIR) failForMissingFolder(missingFolder, fullPath);
  // Refused by the folder's permissions: the note says whose folder it is.
  failForRefusal(errno, Operation::kOpen, place, joined(place.path, name), nullptr, otherRefusal);
}

std::string readLinkAt([[maybe_unused]] const Place& place,
                       [[maybe_unused]] const std::string& name,
                       [[maybe_unused]] const Descriptor& entry, const std::string& path,
                       std::string_view otherRefusal) {
  std::string target(PATH_MAX, '\0');
  for (;;) {
#ifdef O_PATH
    const ssize_t length = readlinkat(entry.get(), "", target.data(), target.size());
#else
    const ssize_t length = readlinkat(place.fd(), name.c_str(), target.data(), target.size());
#endif
    if (length < 0) failForErrno(errno, Operation::kOpen, otherRefusal, path);
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);  // Cut short: read again with more room.
  }
}

Place startOf(bool absolute, const OpenRequest& request, EntryCheck& check) {
  Place place{Descriptor(absolute ? ::open("/", kFolderFlags) : -1), absolute ? "/" : "."};
  if (absolute && !place.folder.valid()) {
    failForErrno(errno, Operation::kOpen, request.otherRefusal, place.path);
  }
  struct stat status;
  if (!place.status(status)) {
    failForErrno(errno, Operation::kOpen, request.otherRefusal, place.path);
  }
  check.judge(entryStatus(EntryKind::kFolder, place.path, status));
  return place;
}

/// Refuses a file with a second name in a folder that root does not own, for a run as root:
/// whoever owns that folder could have given a file of root's a name there.
void refuseHardLinks(const struct stat& file, const Place& place, const std::string& path) {
  if (geteuid() != 0 || file.st_nlink <= 1) return;
  struct stat folder;
  if (place.status(folder) && folder.st_uid == 0) return;
  throw Failure(message::kPathFileAccessError,
                operationNote(Operation::kOpen, path,
                              "it has " + std::to_string(file.st_nlink) +
                                  " names (hard links) and lies in a folder that root does not "
                                  "own, so another account may have given it the name; "
                                  "corvwait as root uses no such file"));
}

/// What fstat says of the file actually opened is judged, whatever was looked at before, and
/// before any byte of it is read.
Descriptor confirmOpened(Descriptor file, const Place& place, const std::string& path,
                         EntryCheck& check) {
  struct stat status;
  if (fstat(file.get(), &status) != 0) {
    failForErrno(errno, Operation::kOpen, message::kPathFileAccessError, path);
  }
  check.judge(entryStatus(EntryKind::kFile, path, status));
  refuseHardLinks(status, place, path);
  const int flags = fcntl(file.get(), F_GETFL);
  if (flags >= 0) fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

}  // namespace

std::string accountName(std::uint32_t user) {
  std::vector<char> room(16 * 1024);
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(static_cast<uid_t>(user), &entry, room.data(), room.size(), &found) == 0 &&
      found != nullptr && found->pw_name != nullptr) {
    return found->pw_name;
  }
  return "user " + std::to_string(user);
}

std::string groupNameOf(std::uint32_t group) {
  std::vector<char> room(64 * 1024);
  struct group entry;
  struct group* found = nullptr;
  if (getgrgid_r(static_cast<gid_t>(group), &entry, room.data(), room.size(), &found) == 0 &&
      found != nullptr && found->gr_name != nullptr) {
    return found->gr_name;
  }
  return std::to_string(group);
}

bool groupIsPrivate(std::uint32_t group, std::uint32_t owner) {
  std::vector<char> room(64 * 1024);
  struct group entry;
  struct group* found = nullptr;
  // A group the database does not know may have members it does not list: not private.
  if (getgrgid_r(static_cast<gid_t>(group), &entry, room.data(), room.size(), &found) != 0 ||
      found == nullptr) {
    return false;
  }
  if (found->gr_mem != nullptr && found->gr_mem[0] != nullptr) return false;
  // No listed member: the group is the owner's alone when no other account has it as its
  // primary group. The whole account database is read, as only a group write bit asks.
  bool privateGroup = true;
  setpwent();
  while (const passwd* account = getpwent()) {
    if (account->pw_gid == static_cast<gid_t>(group) &&
        account->pw_uid != static_cast<uid_t>(owner)) {
      privateGroup = false;
      break;
    }
  }
  endpwent();
  return privateGroup;
}

Descriptor openWalked(const std::string& resolved, const OpenRequest& request, EntryCheck& check) {
  const PathParts parts = splitPath(resolved);
  std::deque<std::string> ahead(parts.components.begin(), parts.components.end());
  // A path that ends in a separator names a folder: its last entry is that folder itself.
  if (ahead.empty() || parts.trailingSeparator) ahead.emplace_back(".");
  Place place = startOf(parts.absolute, request, check);
  // A look in place of an open that would create says what that open would say.
  const Operation missingFolder =
      request.missing == IfMissing::kFail ? Operation::kOpen : Operation::kCreate;
  std::string linkPath;  // The link that the last component was, once it was one.
  int links = 0;
  int swaps = 0;  // Entries that changed between the look and the open.
  while (!ahead.empty()) {
    const std::string name = std::move(ahead.front());
    ahead.pop_front();
    const bool last = ahead.empty();
    const std::string path = joined(place.path, name);
    std::string fullPath = path;  // The path still to walk, for a missing folder's note.
    for (const std::string& further : ahead) fullPath = joined(fullPath, further);
    Descriptor entry;
    struct stat status;
    if (!lookAt(place, name, entry, status, fullPath, missingFolder, request.otherRefusal)) {
      if (!linkPath.empty()) failForMissingTarget(linkPath);
      if (!last) failForMissingFolder(missingFolder, fullPath);
      if (request.missing != IfMissing::kCreate) {
        if (request.missing == IfMissing::kFail) {
          failForErrno(ENOENT, Operation::kOpen, request.otherRefusal, path);
        }
        // Whether the file could be made, asked without making it.
        if (faccessat(place.fd(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
          failForRefusal(errno, Operation::kCreate, place, path, nullptr, request.otherRefusal);
        }
        return Descriptor();
      }
      // O_EXCL makes the file or fails: nothing put here meanwhile (a link, a FIFO, a second
      // name) is opened in its place; the entry is then looked at again.
      Descriptor created(::openat(place.fd(), name.c_str(),
                                  accessFlags(request.access) | O_CREAT | O_EXCL | O_NOFOLLOW |
                                      O_NOCTTY | O_CLOEXEC | O_NONBLOCK,
                                  0666));
      if (!created.valid()) {
        if ((errno == EEXIST || isLinkRefusal(errno)) && ++swaps <= kMostLinks) {
          ahead.push_front(name);
          continue;
        }
        failForRefusal(errno, Operation::kCreate, place, path, nullptr, request.otherRefusal);
      }
      return confirmOpened(std::move(created), place, path, check);
    }
    if (S_ISLNK(status.st_mode)) {
      check.judge(entryStatus(EntryKind::kLink, path, status));
      if (++links > kMostLinks) {
        failForErrno(ELOOP, Operation::kOpen, request.otherRefusal, resolved);
      }
      const std::string target = readLinkAt(place, name, entry, path, request.otherRefusal);
      const PathParts next = splitPath(target);
      ahead.insert(ahead.begin(), next.components.begin(), next.components.end());
      if (next.absolute) place = startOf(true, request, check);
      if (last) linkPath = path;
      if (ahead.empty()) ahead.emplace_back(".");  // A link to "/": the folder itself.
      continue;
    }
    if (S_ISDIR(status.st_mode) && !last) {
      check.judge(entryStatus(EntryKind::kFolder, path, status));
#ifndef O_PATH
      // Opened only now that it is known to be a folder; a swap meanwhile is refused.
      entry = Descriptor(::openat(place.fd(), name.c_str(), kFolderFlags));
      struct stat opened;
      if (!entry.valid() || fstat(entry.get(), &opened) != 0 ||
          identityOf(opened) != identityOf(status)) {
        failForErrno(entry.valid() ? ELOOP : errno, Operation::kOpen, request.otherRefusal, path);
      }
#endif
      place = Place{std::move(entry), path};
      continue;
    }
    if (!last) failForMissingFolder(missingFolder, fullPath);
    // Judged here, before the open: opening a modem line or a tape drive does things of its
    // own, and a FIFO would wait for a reader.
    check.judge(entryStatus(EntryKind::kFile, path, status, false));
    const FileIdentity looked = identityOf(status);
    entry = Descriptor();
    Descriptor opened(
        ::openat(place.fd(), name.c_str(),
                 accessFlags(request.access) | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (!opened.valid() && !isLinkRefusal(errno) && errno != ENOENT) {
      failForRefusal(errno, Operation::kOpen, place, path, &status, request.otherRefusal);
    }
    struct stat found;
    if (opened.valid() && fstat(opened.get(), &found) == 0 && identityOf(found) == looked) {
      return confirmOpened(std::move(opened), place, path, check);
    }
    // A link or another file took its place between the look and the open: looked at again,
    // as many times as a path may hold links.
    if (++swaps > kMostLinks) failForErrno(ELOOP, Operation::kOpen, request.otherRefusal, path);
    ahead.push_front(name);
  }
  failForErrno(ELOOP, Operation::kOpen, request.otherRefusal, resolved);
}

void failForMissingFolder(Operation operation, const std::string& resolved) {
  throw Failure(message::kPathNotFound,
                operationNote(operation, resolved,
                              "there is no folder " + displayText(absoluteOf(folderOf(resolved)))));
}

}  // namespace corvwait
