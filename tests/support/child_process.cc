#include "support/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "support/scratch.h"
#include "support/terminal_modes.h"

namespace corvwait::testing {
namespace {

/// The user and group that an unprivileged child becomes.
struct Account {
  uid_t user;
  gid_t group;
};

/// The account of nobody, looked up before a fork (the lookup is not safe in the child).
Account nobody() {
  if (const passwd* entry = getpwnam("nobody")) return {entry->pw_uid, entry->pw_gid};
  return {65534, 65534};
}

/// The steps of a child's set-up before corvwait runs, as it reports a failed one.
enum class SetupStep : int { kConsole, kLimit, kPrivileges, kFolder, kExecute };

/// What a child reports through its set-up pipe when a step fails.
struct SetupReport {
  SetupStep step;
  int error;
};

/// In a child: reports the step that failed, with errno, and exits.
[[noreturn]] void failSetup(int reportFd, SetupStep step) {
  const SetupReport report{step, errno};
  [[maybe_unused]] ssize_t ignored = write(reportFd, &report, sizeof report);
  _exit(kChildSetupFailed);
}

/// The reason that a set-up report gives, for a skip or a failure message.
std::string describe(const SetupReport& report, const ChildOptions& options) {
  std::string what;
  switch (report.step) {
    case SetupStep::kConsole:
      what = "cannot open the child's console";
      break;
    case SetupStep::kLimit:
      what = "cannot set a resource limit";
      break;
    case SetupStep::kPrivileges:
      what = "cannot become the user nobody";
      break;
    case SetupStep::kFolder:
      what = "cannot enter " + options.folder;
      break;
    case SetupStep::kExecute:
      what = "cannot execute " + corvwaitBinary();
      break;
  }
  if (options.unprivileged && geteuid() == 0) what += " as the user nobody";
  return what + ": " + std::strerror(report.error);
}

/// Closes every descriptor from `first` on, in a child before it execs.
void closeDescriptorsFrom(int first) {
#ifdef SYS_close_range
  if (syscall(SYS_close_range, static_cast<unsigned>(first), ~0u, 0u) == 0) return;
#endif
  for (int fd = first; fd < 1024; ++fd) close(fd);
}

/// In a child: sets a resource limit when value is not 0; false when it cannot.
/// In a child: sets a limit; a value of 0 or less leaves it, unless `zeroToo` (RLIMIT_CORE 0).
bool setLimit(int resource, long value, bool zeroToo = false) {
  if (value < 0 || (value == 0 && !zeroToo)) return true;
  const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  return setrlimit(resource, &limit) == 0;
}

/// In a child: becomes the account when running as root; false when that is impossible.
bool dropPrivileges(const Account& account) {
  if (geteuid() != 0) return true;
  return setgroups(0, nullptr) == 0 && setgid(account.group) == 0 && setuid(account.user) == 0 &&
         geteuid() == account.user;
}

}  // namespace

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
  std::vector<std::string> command =
      options.pauseUntil.empty() ? corvwaitCommand() : heldPauseCommand();
  const std::string binary = command.front();
  std::vector<std::string> arguments = options.arguments;
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const Account account = options.unprivileged ? nobody() : Account{0, 0};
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
    terminalModesAtStart_ = terminalModes(terminalSide_);
  } else {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    output_fd_ = out[0];
    childOutput = out[1];
  }
  // The child reports a failed step of its set-up here; a successful exec closes it unwritten.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ != 0) {
    if (childOutput >= 0) close(childOutput);
    close(report[1]);
    // Read once the child has ended, so that the test goes on at once, as the child starts.
    report_fd_ = report[0];
    options_ = options;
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
    if (errors < 0 || dup2(errors, STDERR_FILENO) < 0) failSetup(report[1], SetupStep::kConsole);
  }
  if (childInput < 0 || childOutput < 0) failSetup(report[1], SetupStep::kConsole);
  if (options.console == ChildConsole::kBackgroundTerminal) {
    // This process, the session leader, keeps the terminal's foreground; the run goes into a
    // process group of its own, as a shell starts a job with `&`, and is watched for stops.
    const pid_t run = fork();
    if (run < 0) failSetup(report[1], SetupStep::kConsole);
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
  // The report pipe goes to descriptor 3, which the exec closes: corvwait starts with 0 to 2
  // alone.
  int reportFd = report[1];
  if (reportFd != 3) {
    reportFd = dup3(report[1], 3, O_CLOEXEC);
    if (reportFd != 3) failSetup(report[1], SetupStep::kConsole);
  }
  closeDescriptorsFrom(4);
  if (options.unprivileged && !dropPrivileges(account)) {
    failSetup(reportFd, SetupStep::kPrivileges);
  }
  if (chdir(options.folder.c_str()) != 0) failSetup(reportFd, SetupStep::kFolder);
  if (!setLimit(RLIMIT_FSIZE, options.fileSizeLimit) ||
      !setLimit(RLIMIT_NOFILE, options.openFileLimit) ||
      !setLimit(RLIMIT_DATA, options.dataLimit) ||
      !setLimit(RLIMIT_AS, options.addressSpaceLimit) ||
      (options.coreLimit >= 0 && !setLimit(RLIMIT_CORE, options.coreLimit, true))) {
    failSetup(reportFd, SetupStep::kLimit);
  }
  // The test runner may have left these ignored or blocked; the run starts clean.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGTSTP, SIGTTIN,
                           SIGTTOU, SIGALRM, SIGUSR1, SIGUSR2}) {
    signal(signalNumber, SIG_DFL);
  }
  for (const int signalNumber : options.ignoredSignals) signal(signalNumber, SIG_IGN);
  if (!options.pauseUntil.empty()) setenv("CORVWAIT_PAUSE_UNTIL", options.pauseUntil.c_str(), 1);
  for (const int fd : options.closed) close(fd);
  for (const int fd : options.brokenPipes) {
    int ends[2];
    if (pipe(ends) != 0 || dup2(ends[1], fd) != fd) failSetup(reportFd, SetupStep::kConsole);
    close(ends[0]);
    if (ends[1] != fd) close(ends[1]);
  }
  // execvp: an overriding command (wine) is looked up on PATH; the built program's path is
  // absolute, so PATH plays no part for it.
  execvp(binary.c_str(), argv.data());
  failSetup(reportFd, SetupStep::kExecute);
}

CorvwaitChild::~CorvwaitChild() {
  if (!ended_ && pid_ > 0) killAndReap(pid_);
  if (report_fd_ >= 0) close(report_fd_);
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

bool CorvwaitChild::readUntilReadable(int descriptor, double seconds) {
  const double deadline = monotonicNow() + seconds;
  for (;;) {
    pollfd ready[2] = {{descriptor, POLLIN, 0}, {output_fd_, POLLIN, 0}};
    const double left = deadline - monotonicNow();
    if (left <= 0) return false;
    const int polled = poll(ready, 2, static_cast<int>(left * 1000) + 1);
    if (polled > 0 && (ready[0].revents & POLLIN) != 0) return true;
    if (polled > 0 && ready[1].revents != 0 && !readSome(0)) {
      // The output has ended: the other descriptor alone can still become readable.
      pollfd alone{descriptor, POLLIN, 0};
      const double rest = deadline - monotonicNow();
      return rest > 0 && poll(&alone, 1, static_cast<int>(rest * 1000) + 1) > 0;
    }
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
  // The child is gone: its end of the report pipe is closed, written to or not.
  SetupReport failed;
  ssize_t got;
  while ((got = read(report_fd_, &failed, sizeof failed)) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof failed)) result.setupFailure = describe(failed, options_);
  if (!retried_ && neverStartedUnderWine(result)) {
    CorvwaitChild again(options_);
    again.retried_ = true;
    return again.finish(std::max(deadline - monotonicNow(), 0.0));
  }
  return result;
}

// Wine now and then fails to start a program at all: it ends at once, with a failing status
// and not a byte on standard output. corvwait writes to standard output on every path that
// ends with a failing status but the refused command line (which a second try gives again), so
// such an end of a run through wine is tried once more.
bool CorvwaitChild::neverStartedUnderWine(const ChildResult& result) const {
  const std::vector<std::string> command = corvwaitCommand();
  const std::string& runner = command.front();
  const bool wine = command.size() > 1 && runner.substr(runner.find_last_of('/') + 1) == "wine";
  return wine && options_.console == ChildConsole::kPipe && options_.outputFile.empty() &&
         !options_.errorsToOutput && result.setupFailure.empty() && !result.timedOut &&
         result.signal == 0 && result.exitStatus != 0 && result.output.empty();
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

namespace {

std::string probeUnprivilegedRun() {
  namespace fs = std::filesystem;
  const Account account = nobody();
  ScratchFolder probe;
  fs::permissions(probe.path(), fs::perms::all);
  probe.makeFolder("read-only");
  const std::string readOnly = probe.path() + "/read-only";
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
  HelperProcess writer([&] {
    if (!dropPrivileges(account)) return 2;
    const int fd = open((readOnly + "/probe").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    return fd >= 0 ? 1 : 0;
  });
  switch (writer.wait()) {
    case 0:
      break;
    case 2:
      return "cannot become the user nobody";
    default:
      return "the unprivileged user can still write a read-only folder";
  }
  CorvwaitChild version({.folder = probe.path(), .arguments = {"--version"}, .unprivileged = true});
  const ChildResult result = version.finish();
  if (!result.setupFailure.empty()) return result.setupFailure;
  if (result.exitStatus != 0) {
    return "corvwait --version as an unprivileged user ends with exit status " +
           std::to_string(result.exitStatus);
  }
  return "";
}

}  // namespace

const std::string& unprivilegedRunProblem() {
  static const std::string problem = probeUnprivilegedRun();
  return problem;
}

}  // namespace corvwait::testing
