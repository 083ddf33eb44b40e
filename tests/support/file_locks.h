// Test support for what others do to corvwait's files: locks held by another process, as a
// board or a second run holds them, and named pipes in place of files.
#pragma once

#include <cstdint>
#include <string>

namespace corvwait::testing {

/// Bytes of a file from `start` on, as a lock covers them.
struct ByteRange {
  std::int64_t start = 0;              ///< The offset of the first byte.
  std::int64_t length = 0xFFFF'FFFFL;  ///< How many bytes; by default all that corvwait locks.
};

/// Another process holding a lock on a file, as a board or a second run would: taken at
/// construction (the constructor returns once it is held), released at destruction.
class LockHolder {
 public:
  /// `exclusive` takes a write lock, otherwise a read lock (the file is opened to match), on
  /// `range` of the file: by default the whole range that corvwait locks.
  explicit LockHolder(const std::string& path, bool exclusive = true, ByteRange range = {});
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  /// Whether the lock was taken.
  bool held() const { return held_; }
  /// The process that holds it.
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

/// Makes a named pipe (a FIFO) at path.
void makePipe(const std::string& path);

/// Whether another process holds a lock on some part of the file at path.
bool isLockedByAnother(const std::string& path);

/// Reads the whole file at path under a shared lock, as a board shows a bulletin: false when
/// another process holds a conflicting lock (nothing is read then).
bool readUnderLock(const std::string& path, std::string& bytes);

/// Opens the named pipe at path for writing as soon as a reader has it open (at most
/// `seconds`) and writes bytes into it; whether it could.
bool writeToPipe(const std::string& path, const std::string& bytes, double seconds);

}  // namespace corvwait::testing
