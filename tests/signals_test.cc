// The program stopped by a signal on the sysop's terminal: in the middle of the scan, and in
// the pause of a run without messages. The terminal gets its cursor and its keyboard mode back,
// the signal ends the program as it would any other, and the bulletins, not yet rewritten, keep
// their old text. A signal while the bulletins are rewritten waits until both are whole; one
// ignored when the run starts stays ignored, and a pipe with no reader does not end the run.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <iostream>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>

#include "support/child_process.h"
#include "support/file_locks.h"
#include "support/message_base_builder.h"
#include "support/scratch.h"
#include "support/terminal_modes.h"

namespace corvwait::testing {
namespace {

const std::string kOldPlain = "the plain bulletin of last night\r\n";
const std::string kOldColour = "the colour bulletin of last night\r\n";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kHideCursor = "\x1b[?25l";

struct Signal {
  int number;
  const char* name;
};
// Ctrl-C, kill, a closed terminal, Ctrl-\, a crash, and every other signal whose default is
// to end the process (a CPU limit, timers, a user's signal, a power failure...): echo is off
// for the whole run, so each must give the terminal back or the shell would be left without
// echo.
const Signal kSignals[] = {
    {SIGINT, "SIGINT"},       {SIGTERM, "SIGTERM"},   {SIGHUP, "SIGHUP"},
    {SIGQUIT, "SIGQUIT"},     {SIGSEGV, "SIGSEGV"},   {SIGABRT, "SIGABRT"},
    {SIGXCPU, "SIGXCPU"},     {SIGALRM, "SIGALRM"},   {SIGUSR1, "SIGUSR1"},
    {SIGUSR2, "SIGUSR2"},     {SIGPROF, "SIGPROF"},   {SIGVTALRM, "SIGVTALRM"},
    {SIGPWR, "SIGPWR"},       {SIGSYS, "SIGSYS"},     {SIGTRAP, "SIGTRAP"},
#ifdef SIGSTKFLT
    {SIGSTKFLT, "SIGSTKFLT"},
#endif
    {SIGIO, "SIGIO"},         {SIGRTMIN, "SIGRTMIN"}, {SIGRTMAX, "SIGRTMAX"},
};
constexpr std::string_view kResetColours = "\x1b[0m";

/// Whether the program runs under QEMU's user mode (CORVWAIT_COMMAND names qemu-<arch>), which
/// keeps the lowest realtime signals for itself: a host's SIGRTMIN reaches the program as
/// another signal, so that row shows QEMU, not the program.
bool realtimeSignalsReachTheProgram() {
  const std::string runner = corvwaitCommand().front();
  return !runner.substr(runner.find_last_of('/') + 1).starts_with("qemu-");
}

bool reachesTheProgram(const Signal& signal) {
  return signal.number != SIGRTMIN || realtimeSignalsReachTheProgram();
}

void putBoard(const ScratchFolder& scratch, const std::string& index) {
  scratch.write("CORV.INX", index);
  scratch.write("CORV.DAT", messageBytes({{.board = "MAIN"}}));
  scratch.write("CORVWAIT.CFG",
                configurationBytes({"Main", "", "", "", "PLAIN.TXT", "COLOUR.TXT"}));
  scratch.write("PLAIN.TXT", kOldPlain);
  scratch.write("COLOUR.TXT", kOldColour);
}

/// Checks how a run stopped by the signal left the terminal and the bulletins.
void expectStoppedCleanly(const ChildResult& result, const Signal& signal,
                          const ScratchFolder& scratch) {
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.signal, signal.number) << "the signal takes its default course";
  EXPECT_NE(result.output.find(kHideCursor), std::string::npos) << "the run hid the cursor";
  EXPECT_TRUE(result.output.ends_with(std::string(kResetColours) + std::string(kShowCursor)))
      << "the colours are reset and the cursor is shown again, last; the output ends in "
      << ::testing::PrintToString(outputTail(result.output, 40));
  EXPECT_EQ(scratch.read("PLAIN.TXT"), kOldPlain);
  EXPECT_EQ(scratch.read("COLOUR.TXT"), kOldColour);
}

TEST(Signals, DuringTheScan) {
  std::vector<IndexEntry> callers(30000, IndexEntry{.logonName = "Caller"});
  const std::string index = indexBytes(callers);
  for (const Signal& signal : kSignals) {
    if (!reachesTheProgram(signal)) continue;
    SCOPED_TRACE(signal.name);
    ScratchFolder scratch;
    putBoard(scratch, index);
    CorvwaitChild run({.folder = scratch.path(),
                       .arguments = {"corvwait.cfg"},
                       .console = ChildConsole::kTerminal,
                       .coreLimit = 0});  // SIGQUIT and the crashes leave no core file.
    const std::string modesBefore = run.terminalModesAtStart();
    // The countdown fills the unread terminal long before the scan ends, so the run is still
    // scanning when the signal comes.
    ASSERT_TRUE(run.readUntil("Reading Record:", kHangSeconds));
    ASSERT_TRUE(isLockedByAnother(scratch.path() + "/PLAIN.TXT"));
    run.sendSignal(signal.number);
    const ChildResult result = run.finish();
    expectStoppedCleanly(result, signal, scratch);
    EXPECT_EQ(terminalModes(run.terminal()), modesBefore);
  }
}

/// A run without messages on a terminal, caught in its pause with the keyboard reading single
/// keys. The pause lasts two seconds: a run that ends before the test has seen its keyboard
/// in that mode (a loaded machine) tells nothing, and another is started, until one is caught
/// or the deadline for a hang passes; nothing is returned then.
std::unique_ptr<CorvwaitChild> runCaughtInItsPause(const ScratchFolder& scratch) {
  const double deadline = monotonicNow() + kHangSeconds;
  while (monotonicNow() < deadline) {
    putBoard(scratch, "");
    auto run = std::make_unique<CorvwaitChild>(
        ChildOptions{.folder = scratch.path(),
                     .arguments = {"corvwait.cfg"},
                     .console = ChildConsole::kTerminal,
                     .coreLimit = 0});  // SIGQUIT and the crashes leave no core file.
    if (!run->readUntil(" NO MESSAGES FOUND ", kHangSeconds)) return nullptr;
    // The cursor is shown again only at the end of the run, after the pause.
    const std::size_t pauseShown = run->output().find(" NO MESSAGES FOUND ");
    while (!readsSingleKeys(run->terminal())) {
      if (run->readUntil(kShowCursor, 0.005, pauseShown) || monotonicNow() >= deadline) break;
    }
    if (readsSingleKeys(run->terminal())) return run;
    run->finish();
  }
  return nullptr;
}

TEST(Signals, DuringThePause) {
  for (const Signal& signal : kSignals) {
    if (!reachesTheProgram(signal)) continue;
    SCOPED_TRACE(signal.name);
    ScratchFolder scratch;
    // The pause puts the keyboard in single-key mode; the signal comes while it is so.
    const std::unique_ptr<CorvwaitChild> run = runCaughtInItsPause(scratch);
    ASSERT_NE(run, nullptr) << "the pause did not change the keyboard mode";
    const std::string modesBefore = run->terminalModesAtStart();
    run->sendSignal(signal.number);
    const ChildResult result = run->finish();
    expectStoppedCleanly(result, signal, scratch);
    EXPECT_TRUE(isLineMode(run->terminal())) << "the keyboard reads lines with echo again";
    EXPECT_EQ(terminalModes(run->terminal()), modesBefore);
  }
}

TEST(Signals, AtTheStartIgnoredSignalsStayIgnoredAndAPipeWithoutReaderEndsNothing) {
  struct Case {
    const char* why;
    std::vector<int> ignored;      ///< Ignored when the run starts.
    int sent;                      ///< Sent during the pause of a run without messages, or 0.
    std::vector<int> brokenPipes;  ///< Standard descriptors that are a pipe with no reader.
  };
  const Case cases[] = {
      {"SIGHUP ignored, as nohup leaves it", {SIGHUP}, SIGHUP, {}},
      {"SIGINT ignored, as a shell without job control leaves a job started with &",
       {SIGINT, SIGQUIT},
       SIGINT,
       {}},
      {"SIGTERM ignored", {SIGTERM}, SIGTERM, {}},
      {"SIGUSR1 ignored, one of the signals whose default ends the run", {SIGUSR1}, SIGUSR1, {}},
      {"standard output a pipe with no reader", {}, 0, {STDOUT_FILENO}},
      {"standard error a pipe with no reader, and a note for it", {}, 0, {STDERR_FILENO}},
  };
  std::vector<IndexEntry> callers(40, IndexEntry{.logonName = "Caller"});
  // All at once, as each sent signal waits out a pause of two seconds.
  std::vector<std::unique_ptr<ScratchFolder>> scratches;
  std::vector<std::unique_ptr<CorvwaitChild>> runs;
  for (const Case& c : cases) {
    auto& scratch = *scratches.emplace_back(std::make_unique<ScratchFolder>());
    putBoard(scratch, c.sent != 0 ? "" : indexBytes(callers));
    // A byte-order mark before the configuration makes a note for standard error.
    scratch.write("CORVWAIT.CFG", "\xEF\xBB\xBF" + scratch.read("CORVWAIT.CFG"));
    runs.push_back(
        std::make_unique<CorvwaitChild>(ChildOptions{.folder = scratch.path(),
                                                     .arguments = {"corvwait.cfg"},
                                                     .brokenPipes = c.brokenPipes,
                                                     .ignoredSignals = c.ignored,
                                                     .errorFile = scratch.path() + "/errors.txt"}));
  }
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].why);
    if (cases[k].sent != 0) {
      ASSERT_TRUE(runs[k]->readUntil(" NO MESSAGES FOUND ", kHangSeconds));
      runs[k]->sendSignal(cases[k].sent);
    }
  }
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].why);
    const ChildResult result = runs[k]->finish();
    ASSERT_EQ(result.setupFailure, "");
    EXPECT_EQ(result.signal, 0) << "the signal ended the run";
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_NE(scratches[k]->read("PLAIN.TXT"), kOldPlain) << "the run went on to its end";
  }
}

/// An index of `records` records that name `names` callers in turn, each with a message
/// waiting.
std::string callersIndex(int records, int names) {
  std::vector<IndexEntry> callers;
  for (int i = 0; i < records; ++i) {
    callers.push_back({.logonName = "Caller " + std::to_string(i % names)});
  }
  return indexBytes(callers);
}

/// A message base of 3,000 index records, one for each of 3,000 names: its bulletins are
/// written in some 650 blocks, while the scan before (and its countdown, which a run on a
/// terminal writes value by value) stays short.
void putLargeBoard(const ScratchFolder& scratch) {
  static const std::string index = callersIndex(3000, 3000);
  putBoard(scratch, index);
}

/// Watches a bulletin for its changes and its closing, with inotify.
class BulletinWatch {
 public:
  explicit BulletinWatch(const std::string& path)
      : watch_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (watch_ < 0 || inotify_add_watch(watch_, path.c_str(), IN_MODIFY | IN_CLOSE_WRITE) < 0) {
      if (watch_ >= 0) close(watch_);
      throw std::runtime_error("cannot watch " + path);
    }
  }
  ~BulletinWatch() { close(watch_); }
  BulletinWatch(const BulletinWatch&) = delete;
  BulletinWatch& operator=(const BulletinWatch&) = delete;

  /// Reads the run's output until the bulletin has met one of the events in mask since the
  /// watch began (IN_MODIFY: it is cut or written; IN_CLOSE_WRITE: the run has closed it);
  /// whether it did in time. An event read along with an earlier one counts: on a loaded
  /// machine a whole write phase can pass between two looks.
  bool await(CorvwaitChild& run, std::uint32_t mask, double seconds = kHangSeconds) {
    const double deadline = monotonicNow() + seconds;
    while ((seen_ & mask) == 0 && run.readUntilReadable(watch_, deadline - monotonicNow())) {
      alignas(inotify_event) char events[4096];
      const ssize_t got = read(watch_, events, sizeof events);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        seen_ |= event->mask;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return (seen_ & mask) != 0;
  }

 private:
  int watch_;
  std::uint32_t seen_ = 0;  ///< Every event met so far.
};

/// What one run of the test below left.
struct Outcome {
  bool ran = false;     ///< Started before the time for runs was up.
  std::string problem;  ///< Empty when the run left both bulletins old or both new.
  bool endedBySignal = false;
};

/// A run over the large board, signalled `delay` seconds after the plain bulletin's first
/// change, its cut: a moment of the write phase.
Outcome signalWhileWriting(ChildConsole console, int signalNumber, double delay,
                           const std::string& newPlain, const std::string& newColour) {
  Outcome outcome;
  ScratchFolder scratch;
  putLargeBoard(scratch);
  BulletinWatch watch(scratch.path() + "/PLAIN.TXT");
  CorvwaitChild run({.folder = scratch.path(),
                     .arguments = {"corvwait.cfg"},
                     .console = console,
                     .coreLimit = 0});  // SIGQUIT leaves no core file.
  if (!watch.await(run, IN_MODIFY | IN_CLOSE_WRITE)) outcome.problem = "the bulletin never changed";
  timespec pause{0, static_cast<long>(delay * 1e9)};
  nanosleep(&pause, nullptr);
  run.sendSignal(signalNumber);
  const ChildResult result = run.finish();
  if (result.timedOut) outcome.problem = "the run hung";
  outcome.endedBySignal = result.signal == signalNumber;
  if (!outcome.endedBySignal && result.exitStatus != 0) {
    outcome.problem = "exit status " + std::to_string(result.exitStatus);
  }
  const std::string plain = scratch.read("PLAIN.TXT");
  const std::string colour = scratch.read("COLOUR.TXT");
  if (!(plain == newPlain && colour == newColour) &&
      !(plain == kOldPlain && colour == kOldColour)) {
    outcome.problem += " plain " + std::to_string(plain.size()) + " of " +
                       std::to_string(newPlain.size()) + " bytes, colour " +
                       std::to_string(colour.size()) + " of " + std::to_string(newColour.size());
  }
  return outcome;
}

/// Seconds from the plain bulletin's cut to its closing, in a run that nothing disturbs.
double writePhaseSeconds(ChildConsole console) {
  ScratchFolder scratch;
  putLargeBoard(scratch);
  BulletinWatch watch(scratch.path() + "/PLAIN.TXT");
  CorvwaitChild run({.folder = scratch.path(), .arguments = {"corvwait.cfg"}, .console = console});
  watch.await(run, IN_MODIFY);
  const double cut = monotonicNow();
  watch.await(run, IN_CLOSE_WRITE);
  const double phase = monotonicNow() - cut;
  run.finish();
  return phase;
}

TEST(Signals, WhileTheBulletinsAreWrittenBothAreLeftWholeOldOrWholeNew) {
  // A signal from outside comes at a random moment of the write phase, redirected and on a
  // terminal; it may only take its course once both bulletins are whole. Three runs at a
  // time, so that a two-processor machine keeps up; how late the signal may come follows
  // from how long that phase takes here, which spreads the moments, and no verdict hangs on it.
  ScratchFolder reference;
  putLargeBoard(reference);
  ASSERT_EQ(reference.run({"corvwait.cfg"}).exitStatus, 0);
  const std::string newPlain = reference.read("PLAIN.TXT");
  const std::string newColour = reference.read("COLOUR.TXT");
  ASSERT_GT(newPlain.size(), 100000u);

  constexpr int kRunsEach = 160;
  constexpr int kAtATime = 3;
  // No run starts after this many seconds of a console's runs, so that a machine slowed down
  // by other work makes fewer runs (each can only miss a fault, never fail correct code)
  // instead of passing the test's deadline. 160 runs take some 3 s here.
  constexpr double kSecondsForRuns = 40;
  const int ending[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  const ChildConsole consoles[] = {ChildConsole::kPipe, ChildConsole::kTerminal};
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  for (const ChildConsole console : consoles) {
    const bool terminal = console == ChildConsole::kTerminal;
    SCOPED_TRACE(terminal ? "on a terminal" : "redirected");
    const double latest = 1.5 * writePhaseSeconds(console);
    std::vector<Outcome> outcomes(kRunsEach);
    const double startsUntil = monotonicNow() + kSecondsForRuns;
    std::vector<std::thread> workers;
    for (int worker = 0; worker < kAtATime; ++worker) {
      workers.emplace_back([&, worker] {
        std::mt19937 random(seed + static_cast<unsigned>(worker) + (terminal ? 100 : 0));
        std::uniform_real_distribution<double> moment(0, latest);
        for (int k = worker; k < kRunsEach && monotonicNow() < startsUntil; k += kAtATime) {
          Outcome& outcome = outcomes[static_cast<std::size_t>(k)];
          try {
            outcome =
                signalWhileWriting(console, ending[static_cast<std::size_t>(k) % std::size(ending)],
                                   moment(random), newPlain, newColour);
          } catch (const std::exception& error) {
            outcome.problem = error.what();
          }
          outcome.ran = true;
        }
      });
    }
    for (std::thread& worker : workers) worker.join();
    int ran = 0;
    int bySignal = 0;
    for (std::size_t k = 0; k < outcomes.size(); ++k) {
      EXPECT_EQ(outcomes[k].problem, "") << "run " << k;
      if (outcomes[k].ran) ++ran;
      if (outcomes[k].endedBySignal) ++bySignal;
    }
    std::cout << (terminal ? "on a terminal: " : "redirected: ") << ran << " of " << kRunsEach
              << " runs signalled within " << static_cast<int>(latest * 1e6)
              << " us of the first cut, " << bySignal << " ended by the signal\n";
  }
}

TEST(Signals, ATerminalStoppedWithCtrlSCannotHoldASignalBackFromTheWritePhase) {
  // Ctrl-S stops the terminal's output: a write to it then waits until Ctrl-Q. Nothing goes to
  // the terminal while the signals are held, so the bulletins are finished, and closed, with the
  // terminal stopped; the signal's course then waits for the terminal (the terminal is put back
  // before the run ends), and the run ends by it once the terminal goes on.
  // With 6,000 names the entry numbers kept from the terminal meanwhile, some 120 KiB, are
  // more than a pseudo-terminal takes unread: the run cannot end before the signal comes.
  const std::string index = callersIndex(6000, 6000);
  ScratchFolder scratch;
  putBoard(scratch, index);
  BulletinWatch watch(scratch.path() + "/PLAIN.TXT");
  CorvwaitChild run({.folder = scratch.path(),
                     .arguments = {"corvwait.cfg"},
                     .console = ChildConsole::kTerminal});
  ASSERT_TRUE(watch.await(run, IN_MODIFY));
  run.type("\x13");  // Ctrl-S
  run.sendSignal(SIGTERM);
  EXPECT_TRUE(watch.await(run, IN_CLOSE_WRITE))
      << "the bulletins were not finished while the terminal was stopped";
  run.type("\x11");  // Ctrl-Q
  const ChildResult result = run.finish();
  EXPECT_EQ(result.signal, SIGTERM);
  ScratchFolder reference;
  putBoard(reference, index);
  ASSERT_EQ(reference.run({"corvwait.cfg"}).exitStatus, 0);
  EXPECT_EQ(scratch.read("PLAIN.TXT"), reference.read("PLAIN.TXT"));
  EXPECT_EQ(scratch.read("COLOUR.TXT"), reference.read("COLOUR.TXT"));
}

}  // namespace
}  // namespace corvwait::testing
