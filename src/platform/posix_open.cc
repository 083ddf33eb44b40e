#include "platform/posix_open.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/failure.h"
#include "base/text.h"
#include "platform/errno_messages.h"
#include "platform/posix_paths.h"

namespace corvwait {
namespace {

// As many links as Linux follows in one path before it gives up with ELOOP.
constexpr int kMostLinks = 40;

// Non-blocking, so that nothing put in place of the file meanwhile can stall the run; no link
// at the last component is followed by the kernel: the links are followed here, one by one.
constexpr int kOutputFlags = O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;

// O_NOFOLLOW meeting a link: ELOOP on Linux and macOS, EMLINK on FreeBSD.
bool isLinkRefusal(int err) { return err == ELOOP || err == EMLINK; }

bool isReadOnly(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

const char* kindOf(mode_t mode) {
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

/// A regular file passes; a folder is refused as DOS refuses one, anything else as a device.
void refuseAllButRegularFiles(mode_t mode, const std::string& path) {
  if (S_ISREG(mode)) return;
  if (S_ISDIR(mode)) {
    throw Failure(message::kPathFileAccessError,
                  operationNote(Operation::kOpen, path, "it is a folder, not a file"));
  }
  throw Failure(message::kDeviceUnavailable,
                operationNote(Operation::kOpen, path,
                              std::string("it is ") + kindOf(mode) +
                                  ", and a bulletin must be a regular file"));
}

/// A file with no write permission bit at all is read-only, as on DOS, for root as well.
void refuseReadOnly(mode_t mode, const std::string& path) {
  if (!isReadOnly(mode)) return;
  throw Failure(message::kPathFileAccessError,
                operationNote(Operation::kOpen, path,
                              "it is read-only (no write permission bit); corvwait does not "
                              "write it until it has one (chmod u+w)"));
}

/// Where a link's target lies: an absolute target as it is, a relative one from the folder
/// that holds the link.
std::string targetPath(const std::string& linkPath, const std::string& target) {
  if (!target.empty() && target.front() == '/') return target;
  const std::string folder = folderOf(linkPath);
  if (folder == ".") return target;
  return folder.back() == '/' ? folder + target : folder + "/" + target;
}

void refuseLinksOfOthers(const struct stat& link, const std::string& path) {
  if (link.st_uid == 0 || link.st_uid == geteuid()) return;
  throw Failure(message::kPathFileAccessError,
                absoluteOf(path) + ": a symbolic link owned by user " +
                    std::to_string(link.st_uid) +
                    ", not followed (only links of root or of the user running corvwait are)");
}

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

/// The entry at path itself, a link not followed: its status, and where the system can open a
/// link itself, the descriptor that pins it, so that the link whose owner is checked is the
/// link whose target is read. Fails as opening fails; false when it names nothing.
bool lookAtEntry(const std::string& path, [[maybe_unused]] Descriptor& entry, struct stat& status,
                 std::string_view otherRefusal) {
#ifdef O_PATH
  entry = Descriptor(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  const bool found = entry.valid() && fstat(entry.get(), &status) == 0;
#else
  // Without O_PATH a link can be swapped after this look; the identity of what is finally
  // opened is what the caller compares with the files it holds.
  const bool found = lstat(path.c_str(), &status) == 0;
#endif
  if (found) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  failForErrno(errno, Operation::kOpen, otherRefusal, path);
}

std::string readLinkTarget([[maybe_unused]] const Descriptor& entry,
                           [[maybe_unused]] const std::string& path,
                           std::string_view otherRefusal) {
  std::string target(PATH_MAX, '\0');
  for (;;) {
#ifdef O_PATH
    const ssize_t length = readlinkat(entry.get(), "", target.data(), target.size());
#else
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
#endif
    if (length < 0) failForErrno(errno, Operation::kOpen, otherRefusal, path);
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);  // Cut short: read again with more room.
  }
}

/// What fstat says of the file actually opened decides, whatever was looked at before.
Descriptor confirmRegularFile(Descriptor file, const std::string& path) {
  struct stat status;
  if (fstat(file.get(), &status) != 0) {
    failForErrno(errno, Operation::kOpen, message::kPathFileAccessError, path);
  }
  refuseAllButRegularFiles(status.st_mode, path);
  refuseReadOnly(status.st_mode, path);
  const int flags = fcntl(file.get(), F_GETFL);
  if (flags >= 0) fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
  return file;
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

Descriptor openOutputDescriptor(const std::string& resolved, std::string_view otherRefusal,
                                bool createMissing) {
  std::string path = resolved;
  std::string linkPath;  // The last link followed; empty while path is the one asked for.
  // Each round looks at one entry; a link leads to the next, and an entry that changes under
  // the open is looked at again. One descriptor at a time, so that the run needs no more than
  // the plain open it replaces.
  for (int round = 0; round <= kMostLinks; ++round) {
    Descriptor entry;
    struct stat status;
    if (!lookAtEntry(path, entry, status, otherRefusal)) {
      if (!linkPath.empty()) failForMissingTarget(linkPath);
      if (!isFolder(folderOf(path))) failForMissingFolder(Operation::kCreate, path);
      if (!createMissing) {
        // Whether the file could be made, asked without making it.
        if (faccessat(AT_FDCWD, folderOf(path).c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
          failForErrno(errno, Operation::kCreate, otherRefusal, path);
        }
        return Descriptor();
      }
      // O_CREAT with O_NOFOLLOW creates no file through a link, even one put here meanwhile.
      Descriptor created(::open(path.c_str(), kOutputFlags | O_CREAT, 0666));
      if (created.valid()) return confirmRegularFile(std::move(created), path);
      if (isLinkRefusal(errno)) continue;
      failForErrno(errno, Operation::kCreate, otherRefusal, path);
    }
    if (S_ISLNK(status.st_mode)) {
      refuseLinksOfOthers(status, path);
      const std::string target = readLinkTarget(entry, path, otherRefusal);
      linkPath = path;
      path = targetPath(path, target);
      continue;
    }
    // Refused here, before the open: opening a modem line or a tape drive does things of its
    // own, and a FIFO would wait for a reader.
    refuseAllButRegularFiles(status.st_mode, path);
    refuseReadOnly(status.st_mode, path);
    entry = Descriptor();
    Descriptor opened(::open(path.c_str(), kOutputFlags));
    if (opened.valid()) return confirmRegularFile(std::move(opened), path);
    if (isLinkRefusal(errno)) continue;                 // A link took its place.
    if (errno == ENOENT && linkPath.empty()) continue;  // Gone meanwhile: made anew.
    failForErrno(errno, Operation::kOpen, otherRefusal, path);
  }
  failForErrno(ELOOP, Operation::kOpen, otherRefusal, resolved);
}

void refuseReadOnly(int fd, const std::string& resolved) {
  struct stat status;
  if (fstat(fd, &status) != 0) {
    failForErrno(errno, Operation::kOpen, message::kPathFileAccessError, resolved);
  }
  refuseReadOnly(status.st_mode, resolved);
}

void failForMissingFolder(Operation operation, const std::string& resolved) {
  throw Failure(message::kPathNotFound,
                operationNote(operation, resolved,
                              "there is no folder " + displayText(absoluteOf(folderOf(resolved)))));
}

}  // namespace corvwait
