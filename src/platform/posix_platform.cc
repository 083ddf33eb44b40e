#include "platform/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "platform/drive_rule.h"
#include "platform/posix_errors.h"
#include "platform/posix_open.h"
#include "platform/posix_paths.h"
#include "platform/posix_terminal.h"

namespace corvwait {
namespace {

double monotonicSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void sleepSeconds(double seconds) {
  if (seconds <= 0) return;
  timespec wait;
  wait.tv_sec = static_cast<time_t>(seconds);
  wait.tv_nsec = static_cast<long>((seconds - static_cast<double>(wait.tv_sec)) * 1e9);
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

/// Writes every byte to fd, best effort: a closed or full standard output or error must not
/// end the run.
void writeAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}

int queuedInput() {
  int queued = 0;
  if (ioctl(STDIN_FILENO, FIONREAD, &queued) != 0) return 0;
  return queued;
}

/// Discards the keys typed and not yet read; only from the foreground.
void discardQueuedKeys() {
  if (posix_terminal::keyboardInForeground()) tcflush(STDIN_FILENO, TCIFLUSH);
}

bool isOrdinaryFile(const std::string& path) {
  struct stat status;  // stat follows links: a link to a file counts.
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// A 32-bit off_t would turn the lock's length into -1 and the offsets of a large base
// negative: the build defines _FILE_OFFSET_BITS=64 where off_t is not 64 bits by itself.
static_assert(sizeof(off_t) >= 8, "off_t must have 64 bits");

/// The range of a bulletin's lock, of the given type: 4,294,967,295 bytes from offset 0, the
/// whole of any file a DOS board can hold.
struct flock bulletinLockRange(short type) {
  struct flock range;
  std::memset(&range, 0, sizeof range);
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = static_cast<off_t>(0xFFFF'FFFFu);
  return range;
}

/// Who holds a lock that conflicts with a whole-file write lock on fd: "process N" where the
/// system names it, "another process" where it does not (open-file-description locks), and
/// nothing when no lock is held.
std::optional<std::string> holderOfLock(int fd) {
  struct flock range = bulletinLockRange(F_WRLCK);
#ifdef F_OFD_GETLK
  int result = fcntl(fd, F_OFD_GETLK, &range);
  if (result != 0 && errno == EINVAL) {
    range.l_type = F_WRLCK;
    result = fcntl(fd, F_GETLK, &range);
  }
#else
  const int result = fcntl(fd, F_GETLK, &range);
#endif
  if (result != 0) return std::string("another process");
  if (range.l_type == F_UNLCK) return std::nullopt;
  if (range.l_pid > 0) return "process " + std::to_string(range.l_pid);
  return std::string("another process");
}

class PosixFile final : public File {
 public:
  PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFile() override { ::close(fd_); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    std::size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t got = ::pread(fd_, buffer.data() + done, buffer.size() - done,
                                  static_cast<off_t>(offset + done));
      if (got < 0) {
        if (errno == EINTR) continue;
        failForErrno(errno, Operation::kRead, message::kPathFileAccessError, path_);
      }
      if (got == 0) break;  // End of file: the caller sees the shorter count.
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

  std::optional<CachedRead> readCachedAt(std::uint64_t offset,
                                         std::span<std::uint8_t> buffer) override {
#ifdef RWF_NOWAIT
    if (!cachedReadsWork_) return std::nullopt;
    if (buffer.empty()) return CachedRead{0, true};
    iovec span{buffer.data(), buffer.size()};
    for (;;) {
      // One call. Nothing read without EAGAIN is the end of the file; a short count may be the
      // end or a page not in the cache, and asking again would only tell the same.
      const ssize_t got = ::preadv2(fd_, &span, 1, static_cast<off_t>(offset), RWF_NOWAIT);
      if (got >= 0) {
        const auto bytes = static_cast<std::size_t>(got);
        return CachedRead{bytes, bytes == 0 || bytes == buffer.size()};
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return CachedRead{0, false};
      if (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) {
        cachedReadsWork_ = false;  // An older system or a file system without it.
        return std::nullopt;
      }
      failForErrno(errno, Operation::kRead, message::kPathFileAccessError);
    }
#else
    (void)offset;
    (void)buffer;
    return std::nullopt;
#endif
  }

  std::uint64_t size() override {
    struct stat status;
    if (fstat(fd_, &status) != 0)
      failForErrno(errno, Operation::kRead, message::kPathFileAccessError, path_);
    return status.st_size < 0 ? 0 : static_cast<std::uint64_t>(status.st_size);
  }

  void write(std::span<const std::uint8_t> bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (put < 0) {
        if (errno == EINTR) continue;
        failForErrno(errno, Operation::kWrite, message::kPathFileAccessError, path_);
      }
      if (put == 0) {
        throw Failure(message::kDiskFull,
                      operationNote(Operation::kWrite, path_, "the medium took no more bytes"));
      }
      done += static_cast<std::size_t>(put);
    }
  }

  void truncate() override {
    if (::ftruncate(fd_, 0) != 0) {
      failForErrno(errno, Operation::kTruncate, message::kPathFileAccessError, path_);
    }
  }

  void lock() override { setLock(F_WRLCK, Operation::kLock); }
  void unlock() override { setLock(F_UNLCK, Operation::kUnlock); }

  FileIdentity identity() override {
    struct stat status;
    if (fstat(fd_, &status) != 0)
      failForErrno(errno, Operation::kRead, message::kPathFileAccessError, path_);
    return identityOf(status);
  }

  std::optional<std::string> lockHolder() override { return holderOfLock(fd_); }

 private:
  void setLock(short type, Operation operation) {
    struct flock range = bulletinLockRange(type);
#ifdef F_OFD_SETLK
    // Open-file-description locks belong to this open file alone, not to the process.
    int result = fcntl(fd_, F_OFD_SETLK, &range);
    if (result != 0 && errno == EINVAL) result = fcntl(fd_, F_SETLK, &range);
#else
    int result = fcntl(fd_, F_SETLK, &range);
#endif
    if (result == 0) return;
    const int err = errno;
    if (type == F_WRLCK && (err == EAGAIN || err == EACCES)) failForHeldLock();
    failForErrno(err, operation, message::kPermissionDenied, path_);
  }

  /// The refusal of a lock that another process holds, naming it where the system does.
  [[noreturn]] void failForHeldLock() {
    std::string note;
    try {
      note = operationNote(Operation::kLock, path_,
                           "locked by " + holderOfLock(fd_).value_or("another process"));
    } catch (const std::bad_alloc&) {
      // Reported without its note.
    }
    throw Failure(message::kPermissionDenied, std::move(note));
  }

  int fd_;
  std::string path_;  // Resolved, for the notes of failures.
  bool cachedReadsWork_ = true;
};

class PosixBuffer final : public Buffer {
 public:
  explicit PosixBuffer(std::size_t size) : size_(size) {
    if (size_ == 0) return;
    // Anonymous pages, all made present by the one call: a fault for each page as the reads
    // first fill it costs far more.
    void* memory = mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    bytes_ = static_cast<std::uint8_t*>(memory);
  }
  ~PosixBuffer() override {
    if (bytes_ != nullptr) munmap(bytes_, size_);
  }
  PosixBuffer(const PosixBuffer&) = delete;
  PosixBuffer& operator=(const PosixBuffer&) = delete;

  std::span<std::uint8_t> bytes() override { return {bytes_, size_}; }

 private:
  std::size_t size_;
  std::uint8_t* bytes_ = nullptr;
};

class PosixPlatform final : public Platform {
 public:
  // Nothing is allocated here: the run's failure path, which reports even a lack of memory,
  // is not in place yet.
  PosixPlatform(int argc, char** argv)
      : argc_(argc),
        argv_(argv),
        outputIsTerminal_(isatty(STDOUT_FILENO) == 1),
        inputIsTerminal_(isatty(STDIN_FILENO) == 1) {
    posix_terminal::installSignalHandling();
  }

  ~PosixPlatform() override { posix_terminal::giveBack(); }

  std::string commandTail() override {
    std::string tail;
    for (int i = 1; i < argc_; ++i) {
      if (i > 1) tail.push_back(' ');
      tail += argv_[i];
    }
    return tail;
  }

  std::optional<bool> hasDrive(char letter) override { return systemHasDrive(letter); }

  bool findFile(std::string_view path) override {
    const PathParts parts = splitPath(path);
    if (parts.trailingSeparator || parts.components.empty()) {
      return folderHoldsFile(resolvePath(path.empty() ? "." : path), "*");
    }
    const std::string& last = parts.components.back();
    if (!hasWildcard(last)) return isOrdinaryFile(resolvePath(path));
    const std::string folderPath(path.substr(0, path.size() - last.size()));
    return folderHoldsFile(resolvePath(folderPath.empty() ? "." : folderPath), last);
  }

  std::unique_ptr<File> openFile(std::string_view path, const OpenRequest& request,
                                 EntryCheck& check) override {
    std::string resolved = resolvePath(path);
    Descriptor fd = openWalked(resolved, request, check);
    if (!fd.valid()) return nullptr;
    return std::make_unique<PosixFile>(fd.release(), std::move(resolved));
  }

  ReadOnlyWords readOnlyWords() override { return kPosixReadOnlyWords; }

  std::string absolutePath(std::string_view path) override {
    return absoluteOf(resolvePath(path.empty() ? "." : path));
  }

  std::optional<FileIdentity> identify(std::string_view path) override {
    struct stat status;
    if (stat(resolvePath(path).c_str(), &status) != 0) return std::nullopt;
    return identityOf(status);
  }

  std::vector<FileIdentity> standardFileIdentities() override {
    std::vector<FileIdentity> identities;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
      struct stat status;
      if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        identities.push_back(identityOf(status));
      }
    }
    return identities;
  }

  std::uint32_t runningUser() override { return static_cast<std::uint32_t>(geteuid()); }
  std::string userName(std::uint32_t user) override { return accountName(user); }
  std::string groupName(std::uint32_t group) override { return groupNameOf(group); }
  bool groupIsPrivateTo(std::uint32_t group, std::uint32_t owner) override {
    return groupIsPrivate(group, owner);
  }

  std::optional<FileIdentity> standardStreamIdentity(StandardStream stream) override {
    struct stat status;
    if (fstat(descriptorOf(stream), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return identityOf(status);
  }

  void silenceStandardStream(StandardStream stream) override {
    // The run itself writes nothing there from now on; the null device in its place keeps
    // whatever else writes to the descriptor (a child, the runtime) off the file too.
    (stream == StandardStream::kOutput ? outputSilenced_ : errorSilenced_) = true;
    const int null = ::open("/dev/null", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (null < 0) return;
    dup2(null, descriptorOf(stream));
    ::close(null);
  }

  std::unique_ptr<Buffer> allocateBuffer(std::size_t size) override {
    return std::make_unique<PosixBuffer>(size);
  }

  bool outputIsTerminal() override { return outputIsTerminal_; }
  std::optional<TerminalSize> outputTerminalSize() override {
    struct winsize window {};
    if (!outputIsTerminal_ || ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) != 0) return std::nullopt;
    // A terminal that knows no size (a serial line, some emulators) says 0.
    if (window.ws_col == 0 || window.ws_row == 0) return std::nullopt;
    return TerminalSize{window.ws_col, window.ws_row};
  }
  bool keyboardIsTerminal() override {
    return inputIsTerminal_ && posix_terminal::keyboardInForeground();
  }

  void writeOutput(std::string_view bytes) override {
    if (!outputSilenced_) writeAll(STDOUT_FILENO, bytes);
  }

  void writeDiagnostic(std::string_view text) override {
    std::string line = "corvwait: ";
    line.append(text);
    line.push_back('\n');
    if (!errorSilenced_) writeAll(STDERR_FILENO, line);
  }

  void setScreenHeld(bool held) override { posix_terminal::holdScreen(held); }

  void holdEndingSignals(bool held) override { posix_terminal::holdOutsideSignals(held); }

  void pauseForKey(int seconds) override {
    const double deadline = monotonicSeconds() + seconds;
    if (!inputIsTerminal_) {
      sleepSeconds(deadline - monotonicSeconds());
      return;
    }
    // Keys count only while the run is in the terminal's foreground, from the moment it came
    // there: a run in the background, or moved there by bg, waits the plain seconds.
    const auto before = posix_terminal::wantKeyboardMode(posix_terminal::KeyboardMode::kPause);
    int queuedAtStart = -1;
    while (monotonicSeconds() < deadline) {
      if (!posix_terminal::keyboardInForeground()) {
        queuedAtStart = -1;
      } else if (queuedAtStart < 0) {
        posix_terminal::retakeInForeground();
        queuedAtStart = queuedInput();
      } else if (queuedInput() > queuedAtStart) {
        break;
      }
      poll(nullptr, 0, 10);  // A key is noticed within 10 ms.
    }
    posix_terminal::wantKeyboardMode(before);
  }

  void pause(int seconds) override { sleepSeconds(seconds); }

  void awaitKey() override {
    sleepSeconds(0.1);
    if (!posix_terminal::keyboardInForeground()) return;
    // Discarded before the keyboard reads single keys, so that a key typed once it does counts.
    discardQueuedKeys();
    const auto before = posix_terminal::wantKeyboardMode(posix_terminal::KeyboardMode::kKeyWait);
    // A run sent to the background meanwhile stops waiting: it cannot read the keyboard there.
    while (posix_terminal::keyboardInForeground()) {
      pollfd keyboard{STDIN_FILENO, POLLIN, 0};
      if (poll(&keyboard, 1, 100) <= 0) continue;
      char key;
      if (::read(STDIN_FILENO, &key, 1) >= 0 || errno != EINTR) break;
    }
    discardQueuedKeys();
    posix_terminal::wantKeyboardMode(before);
  }

 private:
  static int descriptorOf(StandardStream stream) {
    return stream == StandardStream::kOutput ? STDOUT_FILENO : STDERR_FILENO;
  }

  static bool folderHoldsFile(const std::string& folder, std::string_view pattern) {
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    for (const std::string& name : listFolder(folder)) {
      if (matchesWildcard(pattern, name) && isOrdinaryFile(prefix + name)) return true;
    }
    return false;
  }

  int argc_;
  char** argv_;
  bool outputIsTerminal_;
  bool inputIsTerminal_;
  bool outputSilenced_ = false;
  bool errorSilenced_ = false;
};

}  // namespace

bool claimStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (null < 0) return false;
    if (null != fd) {
      const bool moved = dup2(null, fd) == fd;
      ::close(null);
      if (!moved) return false;
    }
  }
  return true;
}

Platform& posixPlatform(int argc, char** argv) {
  static PosixPlatform platform(argc, argv);
  return platform;
}

}  // namespace corvwait
