// The program stopped by a signal on the sysop's terminal: in the middle of the scan, and in
// the pause of a run without messages. The terminal gets its cursor and its keyboard mode back,
// the signal ends the program as it would any other, and the bulletins, not yet rewritten, keep
// their old text.
#include <gtest/gtest.h>

#include <csignal>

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
// Ctrl-C, kill, a closed terminal, Ctrl-\, and a crash: echo is off for the whole run, so each
// must give the terminal back or the shell would be left without echo.
const Signal kSignals[] = {{SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},
                           {SIGQUIT, "SIGQUIT"}, {SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"}};
constexpr std::string_view kResetColours = "\x1b[0m";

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

TEST(Signals, DuringThePause) {
  for (const Signal& signal : kSignals) {
    SCOPED_TRACE(signal.name);
    ScratchFolder scratch;
    putBoard(scratch, "");
    CorvwaitChild run({.folder = scratch.path(),
                       .arguments = {"corvwait.cfg"},
                       .console = ChildConsole::kTerminal,
                       .coreLimit = 0});  // SIGQUIT and the crashes leave no core file.
    const std::string modesBefore = run.terminalModesAtStart();
    ASSERT_TRUE(run.readUntil(" NO MESSAGES FOUND ", kHangSeconds));
    // The pause puts the keyboard in single-key mode; the signal comes while it is so.
    waitFor([&] { return readsSingleKeys(run.terminal()); }, 1.5);
    ASSERT_TRUE(readsSingleKeys(run.terminal())) << "the pause did not change the keyboard mode";
    run.sendSignal(signal.number);
    const ChildResult result = run.finish();
    expectStoppedCleanly(result, signal, scratch);
    EXPECT_TRUE(isLineMode(run.terminal())) << "the keyboard reads lines with echo again";
    EXPECT_EQ(terminalModes(run.terminal()), modesBefore);
  }
}

}  // namespace
}  // namespace corvwait::testing
