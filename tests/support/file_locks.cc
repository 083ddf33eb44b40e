/*
 * Takes and probes POSIX record locks and feeds named pipes, standing in for other processes that
 * use the same files. Such a lock never conflicts within the process that owns it, so LockHolder
 * forks a child to own it. One pipe brings back whether the lock was taken; closing the other
 * tells the child to let go.
 */
#include "support/file_locks.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "support/child_process.h"

namespace corvwait::testing {
namespace {

/// A lock of the given type on bytes of a file: by default the range that corvwait locks.
struct flock lockRange(short type, ByteRange bytes = {}) {
  struct flock range;
  std::memset(&range, 0, sizeof range);
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(bytes.start);
  range.l_len = static_cast<off_t>(bytes.length);
  return range;
}

}  // namespace

LockHolder::LockHolder(const std::string& path, bool exclusive, ByteRange bytes) {
  int ready[2];
  int release[2];
  if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    close(ready[0]);
    // The child must drop its own copy of the write end, or its read below would never see end of
    // file.
    close(release[1]);
    const int fd = open(path.c_str(), exclusive ? O_RDWR : O_RDONLY);
    struct flock range = lockRange(exclusive ? F_WRLCK : F_RDLCK, bytes);
    const char held = fd >= 0 && fcntl(fd, F_SETLK, &range) == 0 ? 'y' : 'n';
    [[maybe_unused]] ssize_t ignored = write(ready[1], &held, 1);
    char byte;
    while (read(release[0], &byte, 1) > 0) {
    }
    // Ends the child without running the test program's exit handlers or flushing its copied
    // buffers; the lock goes with the process.
    _exit(0);
  }
  // With this copy closed, a child that dies without answering gives end of file, and held_ stays
  // false.
  close(ready[1]);
  close(release[0]);
  release_ = release[1];
  char held = 'n';
  pollfd answer{ready[0], POLLIN, 0};
  if (poll(&answer, 1, static_cast<int>(kHangSeconds * 1000)) == 1 && read(ready[0], &held, 1) == 1)
    held_ = held == 'y';
  close(ready[0]);
}

LockHolder::~LockHolder() {
  close(release_);
  int status = 0;
  if (!waitUntil(pid_, monotonicNow() + 10, status)) killAndReap(pid_);
}

void makePipe(const std::string& path) {
  if (mkfifo(path.c_str(), 0666) != 0) throw std::runtime_error("cannot make the pipe " + path);
}

bool isLockedByAnother(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  // A write lock conflicts with read and write locks alike, so asking about one finds either kind;
  // F_GETLK takes no lock and reports F_UNLCK when the range is free.
  struct flock range = lockRange(F_WRLCK);
  const bool locked = fcntl(fd, F_GETLK, &range) == 0 && range.l_type != F_UNLCK;
  close(fd);
  return locked;
}

bool readUnderLock(const std::string& path, std::string& bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock range = lockRange(F_RDLCK);
  if (fcntl(fd, F_SETLK, &range) != 0) {
    close(fd);
    return false;
  }
  bytes.clear();
  char buffer[65536];
  for (off_t offset = 0;;) {
    const ssize_t got = pread(fd, buffer, sizeof buffer, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    offset += got;
  }
  close(fd);  // Releases the lock.
  return true;
}

bool writeToPipe(const std::string& path, const std::string& bytes, double seconds) {
  int fd = -1;
  // Without a reader, a non-blocking open for writing fails (ENXIO) rather than waiting.
  if (!waitFor([&] { return (fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; },
               seconds)) {
    return false;
  }
  // The descriptor is non-blocking, so bytes that do not fit into the pipe at once make the write
  // short or fail, and the result is false.
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  return written;
}

}  // namespace corvwait::testing
