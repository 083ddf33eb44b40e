// The program as schedulers and shells start it: with standard descriptors closed, in the
// background of a terminal, and typed at while it runs. Whatever the start, the message base is
// never written, the run never stops itself, and the terminal is left as the sysop had it.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/message_base_builder.h"
#include "support/scratch.h"
#include "support/terminal_modes.h"

namespace corvwait::testing {
namespace {

/// A base of about 20,000 index records, every one waiting, and a configuration for it: its
/// progress text is far longer than the first block the index is read in.
void putLargeBase(const ScratchFolder& scratch) {
  std::vector<IndexEntry> index;
  for (int i = 0; i < 20000; ++i) {
    index.push_back({.messageNumber = static_cast<std::int16_t>(1 + i % 7),
                     .logonName = "Caller " + std::to_string(i % 900)});
  }
  scratch.write("CORV.INX", indexBytes(index));
  scratch.write("CORV.DAT", messageBytes(std::vector<MessageEntry>(7, {.board = "MAIN"})));
  scratch.write("CORVWAIT.CFG",
                configurationBytes({"Main", "", "", "", "PLAIN.TXT", "COLOUR.TXT", "N", "23"}));
}

ChildResult runIn(const ScratchFolder& scratch, ChildOptions options) {
  options.folder = scratch.path();
  options.arguments = {"corvwait.cfg"};
  CorvwaitChild run(options);
  return run.finish();
}

TEST(StandardDescriptors, ClosedOnesNeverLeadTheRunIntoItsFiles) {
  ScratchFolder normal;
  putLargeBase(normal);
  ASSERT_EQ(runIn(normal, {}).exitStatus, 0);
  const std::string plain = normal.read("PLAIN.TXT");
  ASSERT_GT(plain.size(), 10000u);

  const std::vector<std::vector<int>> closedSets = {{1}, {0, 1}, {0, 1, 2}, {2}};
  for (const std::vector<int>& closed : closedSets) {
    std::string names;
    for (const int fd : closed) names.append(" ").append(std::to_string(fd));
    SCOPED_TRACE("closed:" + names);
    ScratchFolder scratch;
    putLargeBase(scratch);
    const std::string index = scratch.read("CORV.INX");
    const std::string messages = scratch.read("CORV.DAT");
    const ChildResult result = runIn(scratch, {.closed = closed});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(scratch.read("CORV.INX") == index) << "the index was written to";
    EXPECT_TRUE(scratch.read("CORV.DAT") == messages) << "the message file was written to";
    EXPECT_TRUE(scratch.read("PLAIN.TXT") == plain);
    EXPECT_TRUE(scratch.read("COLOUR.TXT") == normal.read("COLOUR.TXT"));
  }
}

/// A base with no waiting message: the run pauses, where the keyboard's mode is changed.
void putNoMessages(const ScratchFolder& scratch) {
  scratch.write("CORV.INX", indexBytes({{.logonName = "Alice"}}));
  scratch.write("CORV.DAT", messageBytes({{.board = "ELSEWHERE"}}));
  scratch.write("CORVWAIT.CFG",
                configurationBytes({"Main", "", "", "", "PLAIN.TXT", "COLOUR.TXT", "N", "23"}));
  scratch.write("PLAIN.TXT", "last night\r\n");
  scratch.write("COLOUR.TXT", "last night\r\n");
}

TEST(Background, ARunInTheBackgroundOfATerminalNeverStopsItself) {
  ScratchFolder scratch;
  putNoMessages(scratch);
  CorvwaitChild run({.folder = scratch.path(),
                     .arguments = {"corvwait.cfg"},
                     .console = ChildConsole::kBackgroundTerminal});
  const std::string modesBefore = run.terminalModesAtStart();
  // Not a timing: a stopped run is reported at once, a hanging one only by the deadline.
  const ChildResult result = run.finish();
  EXPECT_FALSE(result.timedOut);
  EXPECT_NE(result.exitStatus, kChildWasStopped) << "the run stopped itself (SIGTTOU)";
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.output.find(" NO MESSAGES FOUND "), std::string::npos);
  EXPECT_EQ(scratch.read("PLAIN.TXT"), "");
  EXPECT_EQ(scratch.read("COLOUR.TXT"), "");
  EXPECT_EQ(terminalModes(run.terminal()), modesBefore) << "a background run changes no mode";
}

TEST(Background, AFailureInTheBackgroundNeitherAsksNorWaitsForAKey) {
  ScratchFolder scratch;
  putNoMessages(scratch);
  scratch.write("CORV.INX", indexBytes({{.messageNumber = 0, .logonName = "Alice"}}));
  CorvwaitChild run({.folder = scratch.path(),
                     .arguments = {"corvwait.cfg"},
                     .console = ChildConsole::kBackgroundTerminal});
  const ChildResult result = run.finish();
  EXPECT_FALSE(result.timedOut) << "the failure path waited for a key";
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_NE(result.output.find("Bad record number in module CORVWAIT"), std::string::npos);
  EXPECT_EQ(result.output.find("Hit any key"), std::string::npos);
}

/// What is queued on the terminal for the next reader (the shell), without waiting.
std::string queuedInput(int terminal) {
  std::string queued;
  for (;;) {
    pollfd ready{terminal, POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0) return queued;
    char buffer[256];
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got <= 0) return queued;
    queued.append(buffer, static_cast<std::size_t>(got));
  }
}

TEST(Foreground, KeysTypedDuringTheRunAreNotEchoedAndStayQueuedForTheShell) {
  ScratchFolder scratch;
  putLargeBase(scratch);
  CorvwaitChild run({.folder = scratch.path(),
                     .arguments = {"corvwait.cfg"},
                     .console = ChildConsole::kTerminal});
  // Taken before the run started: read now, they would race its first clearing.
  const std::string modesBefore = run.terminalModesAtStart();
  // The countdown fills the unread terminal long before the scan ends: the run is still
  // scanning, with its screen held, when the keys come.
  ASSERT_TRUE(run.readUntil("Reading Record:", kHangSeconds));
  ASSERT_TRUE(waitFor([&] { return !isEchoing(run.terminal()); }, kHangSeconds))
      << "echo stays on while the screen is drawn";
  run.type("#\r");
  const ChildResult result = run.finish();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output.find('#'), std::string::npos) << "the key was echoed into the screen";
  EXPECT_EQ(terminalModes(run.terminal()), modesBefore);
  EXPECT_EQ(queuedInput(run.terminal()), "#\n") << "the key is left for the shell";
}

}  // namespace
}  // namespace corvwait::testing
