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
  std::string outputFile;       ///< When not empty, standard output is appended to this file.
  std::string errorFile;        ///< When not empty, standard error is appended to this file.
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
  ChildResult finish(double seconds = 10);

 private:
  /// Reads what is there, waiting at most `milliseconds`; false at the end of the output.
  bool readSome(int milliseconds);

  int pid_ = -1;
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
  int wait(double seconds = 10);

 private:
  int pid_ = -1;
  bool ended_ = false;
};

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

/// The modes of the terminal at fd (flags and control characters), to compare two moments.
std::string terminalModes(int fd);

/// Whether the terminal at fd reads whole lines with echo, as a shell leaves it.
bool isLineMode(int fd);

/// Whether the terminal at fd echoes what is typed.
bool isEchoing(int fd);

/// Whether the terminal at fd hands over each key as it comes rather than whole lines (its
/// canonical mode is off), as corvwait sets it for the pause and the key wait.
bool readsSingleKeys(int fd);

/// Another program's terminal, opened by its path only to look at its modes (nothing is read
/// from it or written to it); closed at destruction.
class TerminalWatch {
 public:
  /// Opens the terminal at path; throws std::runtime_error when it cannot.
  explicit TerminalWatch(const std::string& path);
  ~TerminalWatch();
  TerminalWatch(const TerminalWatch&) = delete;
  TerminalWatch& operator=(const TerminalWatch&) = delete;

  /// Whether the terminal hands over each key as it comes rather than whole lines (its
  /// canonical mode is off), as corvwait sets it while it waits for a key.
  bool readsSingleKeys() const;

 private:
  int fd_ = -1;
};

/// Opens the named pipe at path for writing as soon as a reader has it open (at most
/// `seconds`) and writes bytes into it; whether it could.
bool writeToPipe(const std::string& path, const std::string& bytes, double seconds);

/// Why this machine cannot run corvwait as an unprivileged user for a test, or empty when it
/// can. Run as root, the tests become the user nobody, who must then be able to execute the
/// built program and enter a scratch folder (a checkout or a temporary folder in a folder
/// that others cannot enter breaks both), and must be refused a read-only folder. Found out
/// once, by trying.
const std::string& unprivilegedRunProblem();

/// Seconds on a monotonic clock, for deadlines.
double monotonicNow();

/// Polls condition every few milliseconds until it holds or `seconds` have passed; whether it
/// held.
bool waitFor(const std::function<bool()>& condition, double seconds);

/// The last `bytes` bytes of a run's output, for messages.
std::string outputTail(const std::string& output, std::size_t bytes);

}  // namespace corvwait::testing
