// End-to-end test support: corvwait or a helper process running beside a test, watched with
// deadlines, so that a test can act while the run is still going (hold a lock, send a signal,
// leave the run's output unread).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvwait::testing {

/// A deadline for waits that only a hang can reach: long enough for a loaded two-core machine
/// or Wine's console, so that no verdict depends on how fast the machine is.
inline constexpr double kHangSeconds = 120;

/// Where the child's standard input and output go.
enum class ChildConsole {
  kPipe,      ///< Standard input from /dev/null, standard output into a pipe.
  kTerminal,  ///< Both on a new pseudo-terminal, the child's controlling terminal.
  /// Both on a new pseudo-terminal whose foreground is another process group of the session,
  /// as a shell's `&` leaves a job; a stop of the run ends it with kChildWasStopped.
  kBackgroundTerminal,
};

/// How a run of corvwait is set up.
struct ChildOptions {
  std::string folder;                  ///< The current folder of the run.
  std::vector<std::string> arguments;  ///< The command line after the program name.
  ChildConsole console = ChildConsole::kPipe;
  long fileSizeLimit = 0;       ///< RLIMIT_FSIZE in bytes, when not 0.
  long openFileLimit = 0;       ///< RLIMIT_NOFILE, when not 0: the highest descriptor plus one.
  long dataLimit = 0;           ///< RLIMIT_DATA in bytes, when not 0.
  bool unprivileged = false;    ///< Run as the user nobody when the tests run as root.
  long coreLimit = -1;          ///< RLIMIT_CORE in bytes, when not negative.
  long addressSpaceLimit = 0;   ///< RLIMIT_AS in bytes, when not 0.
  bool errorsToOutput = false;  ///< Standard error goes where standard output goes.
  std::vector<int> closed;      ///< Standard descriptors closed when the program starts.
  /// Standard descriptors that are a pipe with no reader when the program starts.
  std::vector<int> brokenPipes;
  std::vector<int> ignoredSignals;  ///< Signals ignored when the program starts, as nohup does.
  std::string outputFile;           ///< When not empty, standard output is appended to this file.
  std::string errorFile;            ///< When not empty, standard error is appended to this file.
  /// When not empty, the run is the test build whose pause goes on until this file (relative
  /// to the folder) exists, or on a terminal until a key ends it (heldPauseCommand).
  std::string pauseUntil;
};

/// How a child ended.
struct ChildResult {
  int exitStatus = -1;    ///< The exit status, or -1 when a signal ended it.
  int signal = 0;         ///< The signal that ended it, or 0.
  bool timedOut = false;  ///< It did not end by the deadline and was killed.
  std::string output;     ///< Everything it wrote to standard output.
  /// Why corvwait never started (the child could not drop its privileges, enter the folder,
  /// execute the program...), empty when it did: a set-up that this machine cannot make, not
  /// a result of the program.
  std::string setupFailure;
};

/// Exit status of a child that could not set itself up; `setupFailure` says why.
inline constexpr int kChildSetupFailed = 125;

/// Exit status of a kBackgroundTerminal run that the system stopped (killed then).
inline constexpr int kChildWasStopped = 124;

/// A run of the built corvwait, started at construction; killed at destruction if still going.
/// Only descriptors 0 to 2 are open in it, so descriptor limits are exact.
class CorvwaitChild {
 public:
  explicit CorvwaitChild(const ChildOptions& options);
  ~CorvwaitChild();
  CorvwaitChild(const CorvwaitChild&) = delete;
  CorvwaitChild& operator=(const CorvwaitChild&) = delete;

  /// Reads its output until `needle` has appeared (from byte `from` on), or until `seconds`
  /// have passed; returns whether it appeared.
  bool readUntil(std::string_view needle, double seconds, std::size_t from = 0);
  /// Reads its output until `descriptor` has something to read, or until `seconds` have
  /// passed; returns whether it has.
  bool readUntilReadable(int descriptor, double seconds);
  /// The output read so far.
  const std::string& output() const { return output_; }
  /// Sends a signal to the child.
  void sendSignal(int signalNumber);
  /// Types keys on the child's terminal, as the sysop would (kTerminal only).
  void type(std::string_view keys);
  /// The terminal side that the child uses, for looking at its modes (kTerminal only).
  int terminal() const { return terminalSide_; }
  /// The terminal's modes (as terminalModes gives them) before the child started, which a
  /// test cannot read afterwards without racing the run (kTerminal only).
  const std::string& terminalModesAtStart() const { return terminalModesAtStart_; }
  /// Reads the rest of the output and waits for the end, killing the child after `seconds`.
  ChildResult finish(double seconds = kHangSeconds);

 private:
  /// Reads what is there, waiting at most `milliseconds`; false at the end of the output.
  bool readSome(int milliseconds);
  /// Whether a run through wine ended as one that Wine never started.
  bool neverStartedUnderWine(const ChildResult& result) const;

  int pid_ = -1;
  bool retried_ = false;  ///< This is the second try of a run that Wine never started.
  int output_fd_ = -1;
  int terminalSide_ = -1;
  std::string terminalModesAtStart_;
  bool ended_ = false;
  std::string output_;
  int report_fd_ = -1;    ///< Where the child reports a failed set-up.
  ChildOptions options_;  ///< How it was set up, for the report.
};

/// A helper process that runs `body` (forked, no exec) and exits with its result; reaped,
/// and killed if still going, at destruction.
class HelperProcess {
 public:
  explicit HelperProcess(const std::function<int()>& body);
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  /// Waits at most `seconds` for the end; returns the exit status, -1 on a signal or timeout.
  int wait(double seconds = kHangSeconds);

 private:
  int pid_ = -1;
  bool ended_ = false;
};

/// Why this machine cannot run corvwait as an unprivileged user for a test, or empty when it
/// can. Run as root, the tests become the user nobody, who must then be able to execute the
/// built program and enter a scratch folder (a checkout or a temporary folder in a folder
/// that others cannot enter breaks both), and must be refused a read-only folder. Found out
/// once, by trying.
const std::string& unprivilegedRunProblem();

/// Waits for the child pid without blocking past the deadline (monotonicNow); fills status,
/// false on timeout.
bool waitUntil(int pid, double deadline, int& status);

/// Kills the child pid and reaps it.
void killAndReap(int pid);

/// Seconds on a monotonic clock, for deadlines.
double monotonicNow();

/// Polls condition every few milliseconds until it holds or `seconds` have passed; whether it
/// held.
bool waitFor(const std::function<bool()>& condition, double seconds);

/// The last `bytes` bytes of a run's output, for messages.
std::string outputTail(const std::string& output, std::size_t bytes);

}  // namespace corvwait::testing
