#include "support/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "support/scratch.h"

namespace corvwait::testing {
namespace {

constexpr uid_t kNobody = 65534;
constexpr long kWholeFile = 0xFFFF'FFFFL;

/// A lock of the given type on the range that corvwait locks: the whole file.
struct flock wholeFileRange(short type) {
  struct flock range;
  std::memset(&range, 0, sizeof range);
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_len = kWholeFile;
  return range;
}

/// Closes every descriptor from `first` on, in a child before it execs.
void closeDescriptorsFrom(int first) {
#ifdef SYS_close_range
  if (syscall(SYS_close_range, static_cast<unsigned>(first), ~0u, 0u) == 0) return;
#endif
  for (int fd = first; fd < 1024; ++fd) close(fd);
}

void setLimit(int resource, long value) {
  if (value <= 0) return;
  const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  if (setrlimit(resource, &limit) != 0) _exit(kChildSetupFailed);
}

/// In a child: becomes nobody when running as root; false when that is impossible.
bool dropPrivileges() {
  if (geteuid() != 0) return true;
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0 &&
         geteuid() == kNobody;
}

/// Waits for pid without blocking past the deadline; fills status, false on timeout.
bool waitUntil(int pid, double deadline, int& status) {
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return true;
    if (done < 0 && errno != EINTR) return false;
    if (monotonicNow() >= deadline) return false;
    poll(nullptr, 0, 2);
  }
}

void killAndReap(int pid) {
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool waitFor(const std::function<bool()>& condition, double seconds) {
  const double deadline = monotonicNow() + seconds;
  while (!condition()) {
    if (monotonicNow() >= deadline) return false;
    poll(nullptr, 0, 5);
  }
  return true;
}

std::string outputTail(const std::string& output, std::size_t bytes) {
  return output.substr(output.size() > bytes ? output.size() - bytes : 0);
}

double monotonicNow() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

CorvwaitChild::CorvwaitChild(const ChildOptions& options) {
  const std::string binary = corvwaitBinary();
  std::vector<std::string> arguments = options.arguments;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int childInput = -1;
  int childOutput = -1;
  std::string terminalName;
  const bool onTerminal = options.console != ChildConsole::kPipe;
  if (onTerminal) {
    output_fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (output_fd_ < 0 || grantpt(output_fd_) != 0 || unlockpt(output_fd_) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    terminalName = ptsname(output_fd_);
    terminalSide_ = open(terminalName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminalSide_ < 0) throw std::runtime_error("cannot open " + terminalName);
    termios modes;
    tcgetattr(terminalSide_, &modes);
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // The bytes as the program wrote them.
    tcsetattr(terminalSide_, TCSANOW, &modes);
  } else {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    output_fd_ = out[0];
    childOutput = out[1];
  }

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ != 0) {
    if (childOutput >= 0) close(childOutput);
    return;
  }
  if (onTerminal) {
    setsid();
    // Opened by a session leader without O_NOCTTY: it becomes the controlling terminal.
    childInput = open(terminalName.c_str(), O_RDWR);
    childOutput = childInput;
  } else {
    childInput = open("/dev/null", O_RDONLY);
  }
  if (!options.outputFile.empty()) {
    childOutput = open(options.outputFile.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
  }
  if (!options.errorFile.empty()) {
    const int errors = open(options.errorFile.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (errors < 0 || dup2(errors, STDERR_FILENO) < 0) _exit(kChildSetupFailed);
  }
  if (childInput < 0 || childOutput < 0) _exit(kChildSetupFailed);
  if (options.console == ChildConsole::kBackgroundTerminal) {
    // This process, the session leader, keeps the terminal's foreground; the run goes into a
    // process group of its own, as a shell starts a job with `&`, and is watched for stops.
    const pid_t run = fork();
    if (run < 0) _exit(kChildSetupFailed);
    if (run > 0) {
      setpgid(run, run);
      int status = 0;
      for (;;) {
        if (waitpid(run, &status, WUNTRACED) < 0) {
          if (errno == EINTR) continue;
          _exit(kChildSetupFailed);
        }
        if (WIFSTOPPED(status)) {
          kill(run, SIGKILL);
          _exit(kChildWasStopped);
        }
        if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
        if (WIFSIGNALED(status)) _exit(128 + WTERMSIG(status));
      }
    }
    setpgid(0, 0);
  }
  dup2(childInput, STDIN_FILENO);
  dup2(childOutput, STDOUT_FILENO);
  if (options.errorsToOutput) dup2(childOutput, STDERR_FILENO);
  closeDescriptorsFrom(3);
  if (options.unprivileged && !dropPrivileges()) _exit(kChildSetupFailed);
  if (chdir(options.folder.c_str()) != 0) _exit(kChildSetupFailed);
  setLimit(RLIMIT_FSIZE, options.fileSizeLimit);
  setLimit(RLIMIT_NOFILE, options.openFileLimit);
  setLimit(RLIMIT_DATA, options.dataLimit);
  setLimit(RLIMIT_AS, options.addressSpaceLimit);
  if (options.coreLimit >= 0) {
    const rlimit core{static_cast<rlim_t>(options.coreLimit),
                      static_cast<rlim_t>(options.coreLimit)};
    if (setrlimit(RLIMIT_CORE, &core) != 0) _exit(kChildSetupFailed);
  }
  // The test runner may have left these ignored or blocked; the run starts clean.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int signalNumber :
       {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGTSTP, SIGTTIN, SIGTTOU}) {
    signal(signalNumber, SIG_DFL);
  }
  for (const int fd : options.closed) close(fd);
  execv(binary.c_str(), argv.data());
  _exit(127);
}

CorvwaitChild::~CorvwaitChild() {
  if (!ended_ && pid_ > 0) killAndReap(pid_);
  if (output_fd_ >= 0) close(output_fd_);
  if (terminalSide_ >= 0) close(terminalSide_);
}

bool CorvwaitChild::readSome(int milliseconds) {
  pollfd ready{output_fd_, POLLIN, 0};
  const int polled = poll(&ready, 1, milliseconds);
  if (polled <= 0) return true;  // Nothing yet (or interrupted): the output goes on.
  char buffer[65536];
  const ssize_t got = read(output_fd_, buffer, sizeof buffer);
  if (got < 0 && errno == EINTR) return true;
  if (got <= 0) return false;  // End of the pipe; EIO on a terminal nobody holds.
  output_.append(buffer, static_cast<std::size_t>(got));
  return true;
}

bool CorvwaitChild::readUntil(std::string_view needle, double seconds, std::size_t from) {
  const double deadline = monotonicNow() + seconds;
  for (;;) {
    if (output_.size() >= from && output_.find(needle, from) != std::string::npos) return true;
    if (monotonicNow() >= deadline) return false;
    if (!readSome(10)) return output_.find(needle, from) != std::string::npos;
  }
}

void CorvwaitChild::sendSignal(int signalNumber) { kill(pid_, signalNumber); }

void CorvwaitChild::type(std::string_view keys) {
  if (write(output_fd_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    throw std::runtime_error("cannot type on the terminal");
  }
}

ChildResult CorvwaitChild::finish(double seconds) {
  const double deadline = monotonicNow() + seconds;
  ChildResult result;
  int status = 0;
  bool exited = false;
  // Read while it runs, so that it never blocks on a full pipe or terminal.
  while (!exited && monotonicNow() < deadline) {
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exited = true;
      break;
    }
    if (!readSome(5)) {
      exited = waitUntil(pid_, deadline, status);
      break;
    }
  }
  if (!exited) {
    killAndReap(pid_);
    result.timedOut = true;
  }
  ended_ = true;
  // What it wrote before it ended is all there now.
  while (readSome(0)) {
    pollfd ready{output_fd_, POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0) break;
  }
  if (!result.timedOut) {
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  }
  result.output = output_;
  return result;
}

HelperProcess::HelperProcess(const std::function<int()>& body) {
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int status = 1;
    try {
      status = body();
    } catch (...) {
    }
    _exit(status);
  }
}

HelperProcess::~HelperProcess() {
  if (!ended_ && pid_ > 0) killAndReap(pid_);
}

int HelperProcess::wait(double seconds) {
  int status = 0;
  if (!waitUntil(pid_, monotonicNow() + seconds, status)) {
    killAndReap(pid_);
    ended_ = true;
    return -1;
  }
  ended_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

LockHolder::LockHolder(const std::string& path, bool exclusive) {
  int ready[2];
  int release[2];
  if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    close(ready[0]);
    close(release[1]);
    const int fd = open(path.c_str(), exclusive ? O_RDWR : O_RDONLY);
    struct flock range = wholeFileRange(exclusive ? F_WRLCK : F_RDLCK);
    const char held = fd >= 0 && fcntl(fd, F_SETLK, &range) == 0 ? 'y' : 'n';
    [[maybe_unused]] ssize_t ignored = write(ready[1], &held, 1);
    char byte;
    while (read(release[0], &byte, 1) > 0) {
    }
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  release_ = release[1];
  char held = 'n';
  pollfd answer{ready[0], POLLIN, 0};
  if (poll(&answer, 1, 10000) == 1 && read(ready[0], &held, 1) == 1) held_ = held == 'y';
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
  struct flock range = wholeFileRange(F_WRLCK);
  const bool locked = fcntl(fd, F_GETLK, &range) == 0 && range.l_type != F_UNLCK;
  close(fd);
  return locked;
}

bool readUnderLock(const std::string& path, std::string& bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock range = wholeFileRange(F_RDLCK);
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

std::string terminalModes(int fd) {
  termios modes;
  if (tcgetattr(fd, &modes) != 0) return "no terminal";
  std::string text = std::to_string(modes.c_iflag) + " " + std::to_string(modes.c_oflag) + " " +
                     std::to_string(modes.c_cflag) + " " + std::to_string(modes.c_lflag);
  for (const cc_t c : modes.c_cc) text += " " + std::to_string(c);
  return text;
}

bool isLineMode(int fd) {
  termios modes;
  return tcgetattr(fd, &modes) == 0 && (modes.c_lflag & ICANON) != 0 && (modes.c_lflag & ECHO) != 0;
}

bool isEchoing(int fd) {
  termios modes;
  return tcgetattr(fd, &modes) == 0 && (modes.c_lflag & ECHO) != 0;
}

bool canRunUnprivileged() {
  if (geteuid() != 0) return true;
  HelperProcess probe([] { return dropPrivileges() ? 0 : 1; });
  return probe.wait() == 0;
}

}  // namespace corvwait::testing
