#include "platform/posix_terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvwait::posix_terminal {
namespace {

constexpr char kResetColoursShowCursor[] = "\x1b[0m\x1b[?25h";
constexpr char kHideCursor[] = "\x1b[?25l";

// The signals that end the run by default and come from outside it: a key, kill, a closed
// terminal, a timer or a limit. The realtime signals end it too; they are added at run time.
constexpr int kOutsideEndingSignals[] = {
    SIGINT,    SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGPROF, SIGVTALRM, SIGXCPU,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef __linux__
    SIGPWR,    SIGIO,  // Elsewhere these may be ignored by default; here they end a process.
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
};

// The signals of the run's own faults, delivered at the instruction that caused them: never
// held back, as a fault while one is blocked ends the process without its handler.
constexpr int kFaultSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

/// Adds the signals from outside that end the run, the realtime ones included.
void addOutsideEndingSignals(sigset_t& set) {
  for (const int signalNumber : kOutsideEndingSignals) sigaddset(&set, signalNumber);
#ifdef SIGRTMIN
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
    sigaddset(&set, signalNumber);
  }
#endif
}

// What the signal handlers read and change: plain globals of async-signal-safe types, and the
// sysop's keyboard modes, taken afresh each time before the run changes them.
volatile sig_atomic_t wantedMode = static_cast<int>(KeyboardMode::kShell);
volatile sig_atomic_t appliedMode = static_cast<int>(KeyboardMode::kShell);
volatile sig_atomic_t screenHeld = 0;
struct termios sysopModes;

void writeToTerminal(const char* bytes, std::size_t size) {
  [[maybe_unused]] ssize_t ignored = ::write(STDOUT_FILENO, bytes, size);
}

bool inForeground(int fd) {
  const pid_t group = tcgetpgrp(fd);
  return group != -1 && group == getpgrp();
}

// Makes the keyboard what the run wants, when it counts as a terminal. Never called from the
// background: a terminal-mode call there stops the whole run (SIGTTOU). Async-signal-safe.
void applyWantedMode() {
  const int target = wantedMode;
  if (target == appliedMode || !inForeground(STDIN_FILENO)) return;
  if (appliedMode == static_cast<int>(KeyboardMode::kShell) &&
      tcgetattr(STDIN_FILENO, &sysopModes) != 0) {
    return;
  }
  struct termios modes = sysopModes;
  if (target != static_cast<int>(KeyboardMode::kShell)) {
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  }
  if (target == static_cast<int>(KeyboardMode::kPause) ||
      target == static_cast<int>(KeyboardMode::kKeyWait)) {
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    modes.c_cc[VMIN] = target == static_cast<int>(KeyboardMode::kKeyWait) ? 1 : 0;
    modes.c_cc[VTIME] = 0;
  }
  // TCSANOW discards nothing: keys typed meanwhile stay queued for the shell.
  if (tcsetattr(STDIN_FILENO, TCSANOW, &modes) == 0) appliedMode = target;
}

// The terminal as the sysop had it: keyboard modes, and colours and cursor when the screen was
// drawn. Async-signal-safe.
void handBack() {
  if (appliedMode != static_cast<int>(KeyboardMode::kShell) && inForeground(STDIN_FILENO) &&
      tcsetattr(STDIN_FILENO, TCSANOW, &sysopModes) == 0) {
    appliedMode = static_cast<int>(KeyboardMode::kShell);
  }
  if (screenHeld) writeToTerminal(kResetColoursShowCursor, sizeof kResetColoursShowCursor - 1);
}

// Keeps the job-control and ending signals away while the run changes what their handlers read.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTSTP);
    sigaddset(&held, SIGCONT);
    addOutsideEndingSignals(held);
    for (const int signalNumber : kFaultSignals) sigaddset(&held, signalNumber);
    sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

void onEndingSignal(int signalNumber) {
  handBack();
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);  // Delivered, with its default course, once the handler returns.
}

void onStop(int) {
  const int savedErrno = errno;
  handBack();
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // Stops here; SIGCONT's handler takes the terminal again.
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = onStop;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTSTP, &action, nullptr);
  errno = savedErrno;
}

void onContinue(int) {
  const int savedErrno = errno;
  // Only a run brought to the foreground takes the terminal again; in the background it goes
  // on without touching the terminal's modes or its cursor.
  if (screenHeld && inForeground(STDOUT_FILENO)) {
    writeToTerminal(kHideCursor, sizeof kHideCursor - 1);
  }
  applyWantedMode();
  errno = savedErrno;
}

// A signal ignored when the run starts (nohup, a shell without job control) stays ignored.
void catchUnlessIgnored(int signalNumber, void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  struct sigaction before;
  if (sigaction(signalNumber, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) return;
  sigaction(signalNumber, &action, nullptr);
}

}  // namespace

void installSignalHandling() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGTTIN, SIG_IGN);
  sigset_t ending;
  sigemptyset(&ending);
  addOutsideEndingSignals(ending);
  for (const int signalNumber : kFaultSignals) sigaddset(&ending, signalNumber);
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
    if (sigismember(&ending, signalNumber) == 1) catchUnlessIgnored(signalNumber, onEndingSignal);
  }
  catchUnlessIgnored(SIGTSTP, onStop);
  catchUnlessIgnored(SIGCONT, onContinue);
}

void holdOutsideSignals(bool held) {
  // The mask from before the hold, put back when it ends.
  static sigset_t beforeHold;
  static bool holding = false;
  if (held == holding) return;
  if (held) {
    sigset_t outside;
    sigemptyset(&outside);
    addOutsideEndingSignals(outside);
    // SIGCONT's handler writes to the terminal, which must not happen while they are held.
    sigaddset(&outside, SIGTSTP);
    sigaddset(&outside, SIGCONT);
    holding = sigprocmask(SIG_BLOCK, &outside, &beforeHold) == 0;
    return;
  }
  holding = false;
  sigprocmask(SIG_SETMASK, &beforeHold, nullptr);  // A pending signal is delivered here.
}

bool keyboardInForeground() { return inForeground(STDIN_FILENO); }

void holdScreen(bool held) {
  SignalsHeld signalsHeld;
  screenHeld = held ? 1 : 0;
  const bool shellMode = wantedMode == static_cast<int>(KeyboardMode::kShell);
  if (held && shellMode) wantedMode = static_cast<int>(KeyboardMode::kUnechoed);
  if (!held) wantedMode = static_cast<int>(KeyboardMode::kShell);
  applyWantedMode();
}

KeyboardMode wantKeyboardMode(KeyboardMode mode) {
  SignalsHeld signalsHeld;
  auto before = static_cast<KeyboardMode>(static_cast<int>(wantedMode));
  wantedMode = static_cast<int>(mode);
  applyWantedMode();
  return before;
}

void retakeInForeground() {
  SignalsHeld signalsHeld;
  if (wantedMode == appliedMode || !inForeground(STDIN_FILENO)) return;
  if (screenHeld && inForeground(STDOUT_FILENO)) {
    writeToTerminal(kHideCursor, sizeof kHideCursor - 1);
  }
  applyWantedMode();
}

void giveBack() {
  SignalsHeld signalsHeld;
  wantedMode = static_cast<int>(KeyboardMode::kShell);
  handBack();
  screenHeld = 0;
}

}  // namespace corvwait::posix_terminal
