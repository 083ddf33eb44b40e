// The progress screen of the built program: its plain text when standard output is a pipe, and
// what a real terminal (a tmux pane of 80 by 25) shows when it is a terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/screen.h"
#include "support/child_process.h"
#include "support/message_base_builder.h"
#include "support/scratch.h"
#include "support/terminal_modes.h"
#include "support/terminal_screen.h"

namespace corvwait::testing {
namespace {

using Clock = std::chrono::steady_clock;
namespace text = screen_text;

const std::string kConfiguration =
    configurationBytes({"Main", "", "", "", "BLT.TXT", "NONE", "N", "23", "1"});

// Three index records: Alice twice (once in capitals), Bob once, all on this board.
void putWaitingMessages(const ScratchFolder& scratch) {
  scratch.write("CORVWAIT.CFG", kConfiguration);
  scratch.write("CORV.INX",
                indexBytes({{1, "Alice", "A", 0}, {2, "Bob", "B", 0}, {3, "ALICE", "A", 0}}));
  scratch.write("CORV.DAT", messageBytes({{"Main", 0}, {"Main", 0}, {"MAIN", 0}}));
}

// Two index records whose messages wait on no board (read already): no note on the screen.
void putNoWaitingMessages(const ScratchFolder& scratch) {
  scratch.write("CORVWAIT.CFG", kConfiguration);
  scratch.write("CORV.INX", indexBytes({{1, "Alice", "A", 0}, {2, "Bob", "B", 0}}));
  scratch.write("CORV.DAT", messageBytes({{"Main", 1}, {"Other", 1}}));
}

std::string str(std::string_view view) { return std::string(view); }

// The banner's plain text: the notice does not fit after the title, nor the heading after it.
std::string bannerStream() {
  EXPECT_GT(noticeText().size(), 48u);
  return str(text::kBannerTitle) + "\r\n" + str(noticeText()) + "\r\n" + str(text::kScanHeading) +
         "Reading Record:\r\n";
}

TEST(RedirectedOutput, NormalRun) {
  ScratchFolder scratch;
  putWaitingMessages(scratch);
  const RunResult result = scratch.run({"corvwait.cfg"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output,
            bannerStream() + " 2  1  0 Sorting...Creating Bulletin:       Entries\r\n 1  2 \r\n");
}

TEST(RedirectedOutput, NoMessagesRunPausesTwoSeconds) {
  ScratchFolder scratch;
  putNoWaitingMessages(scratch);
  const auto started = Clock::now();
  const RunResult result = scratch.run({"corvwait.cfg"});
  const auto took = Clock::now() - started;
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, bannerStream() + " 1  0  NO MESSAGES FOUND \r\n");
  EXPECT_GE(took, std::chrono::milliseconds(1900)) << "no key can end it: input is not a terminal";
}

TEST(RedirectedOutput, FailureInTheScan) {
  ScratchFolder scratch;
  putWaitingMessages(scratch);
  scratch.write("CORV.INX", indexBytes({{1, "Alice", "A", 0}, {0, "Bob", "B", 0}}));
  const RunResult result = scratch.run({"corvwait.cfg"});
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(
      result.output,
      bannerStream() + " 1  0 \r\nBad record number in module CORVWAIT at address 2000:0050\r\n");
}

// --- a real terminal ------------------------------------------------------------------------

std::string shellQuoted(const std::string& word);

std::string shellLine(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    line += shellQuoted(word);
  }
  return line;
}

/// The command that runs the program, as a shell line says it.
std::string corvwaitShellCommand() { return shellLine(corvwaitCommand()); }

/// The command that runs the test build whose pause on the terminal only a key ends.
std::string heldPauseShellCommand() {
  return "CORVWAIT_PAUSE_UNTIL=PAUSE.END " + shellLine(heldPauseCommand());
}

std::string shellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs a shell command and returns what it printed; throws when it fails.
std::string commandOutput(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run: " + command);
  std::string output;
  std::array<char, 4096> buffer;
  std::size_t got;
  while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    output.append(buffer.data(), got);
  if (pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
  return output;
}

bool tmuxInstalled() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// A tmux server of its own, with one pane of 80 by 25 that runs a bash script in a folder.
class TmuxPane {
 public:
  TmuxPane(const ScratchFolder& scratch, const std::string& script, int columns = 80,
           int rows = 25) {
    static std::atomic<int> serial{0};
    socket_ = "corvwait-test-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    scratch.write("pane.sh", script);
    tmux("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " -c " +
         shellQuoted(scratch.path()) + " 'exec bash --norc --noprofile pane.sh'");
  }
  ~TmuxPane() {
    try {
      tmux("kill-server");
    } catch (const std::exception&) {
      // The server is gone already.
    }
  }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  /// The pane's 25 rows of text, trailing blanks trimmed by tmux.
  std::vector<std::string> rows() const { return lines(tmux("capture-pane -p")); }
  /// The pane's rows with their colour sequences, trailing blanks kept.
  std::vector<std::string> colouredRows() const { return lines(tmux("capture-pane -p -e -N")); }
  /// A tmux format expanded for the pane, such as "#{cursor_x}".
  std::string query(const std::string& format) const {
    std::string value = tmux("display-message -p " + shellQuoted(format));
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
  /// Types the keys as they are written.
  void type(const std::string& keys) const { tmux("send-keys -l " + shellQuoted(keys)); }
  /// Presses a key by its tmux name, such as "C-z" or "Enter".
  void press(const std::string& key) const { tmux("send-keys " + key); }
  /// Whether the pane's keyboard reads single keys, as the run's key wait has it.
  bool readsSingleKeys() const { return TerminalWatch(query("#{pane_tty}")).readsSingleKeys(); }

 private:
  static std::vector<std::string> lines(const std::string& output) {
    std::vector<std::string> rows;
    std::size_t start = 0;
    while (start < output.size()) {
      const auto end = output.find('\n', start);
      rows.push_back(output.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    rows.resize(TerminalScreen::kRows);
    return rows;
  }

  // tmux starts the pane's command with the user's shell, which for an account such as
  // nobody is one that refuses to run anything; a shell of the test's choosing starts it.
  std::string tmux(const std::string& arguments) const {
    return commandOutput("env -u TMUX SHELL=/bin/sh tmux -L " + socket_ + " -f /dev/null " +
                         arguments + " 2>&1");
  }

  std::string socket_;
};

// The texts of the screen laid out on 25 rows, trailing blanks trimmed as tmux shows them.
std::vector<std::string> textScreen(const std::vector<Span>& spans) {
  std::vector<std::string> rows(TerminalScreen::kRows);
  for (const Span& span : spans) {
    std::string& row = rows[static_cast<std::size_t>(span.row - 1)];
    const auto column = static_cast<std::size_t>(span.column - 1);
    if (row.size() < column + span.text.size()) row.resize(column + span.text.size(), ' ');
    row.replace(column, span.text.size(), span.text);
  }
  for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
  return rows;
}

// The cells of the rows that capture-pane -e gives, colours as PC numbers (kUnset for the
// terminal's default). Only the sequences tmux writes there are understood.
std::vector<std::vector<Cell>> colouredCells(const std::vector<std::string>& rows) {
  std::vector<std::vector<Cell>> cells;
  int foreground = TerminalScreen::kUnset;
  int background = TerminalScreen::kUnset;
  for (const std::string& row : rows) {
    std::vector<Cell>& line = cells.emplace_back();
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (row[i] != '\x1b') {
        line.push_back(Cell{row[i], foreground, background});
        continue;
      }
      const auto end = row.find('m', i);
      if (row.compare(i, 2, "\x1b[") != 0 || end == std::string::npos) {
        throw std::runtime_error("unexpected sequence in: " + row);
      }
      std::string parameters = row.substr(i + 2, end - i - 2) + ";";
      for (std::size_t at = 0; at < parameters.size();) {
        const auto semicolon = parameters.find(';', at);
        const int value = std::stoi(parameters.substr(at, semicolon - at));
        if (!applyColourParameter(value, foreground, background)) {
          throw std::runtime_error("unexpected colour " + std::to_string(value) + " in: " + row);
        }
        at = semicolon + 1;
      }
      i = end;
    }
  }
  return cells;
}

// Every character of each span shows in its colours (blanks only need their background).
void expectColours(const std::vector<std::string>& colouredRows, const std::vector<Span>& spans) {
  const auto cells = colouredCells(colouredRows);
  for (const Span& span : spans) {
    const auto& row = cells[static_cast<std::size_t>(span.row - 1)];
    for (std::size_t i = 0; i < span.text.size(); ++i) {
      const auto column = static_cast<std::size_t>(span.column - 1) + i;
      ASSERT_LT(column, row.size()) << span.text;
      const Cell& cell = row[column];
      EXPECT_EQ(cell.character, span.text[i]) << span.text;
      EXPECT_EQ(cell.background, span.background) << span.text << " column " << column + 1;
      if (cell.character != ' ') {
        EXPECT_EQ(cell.foreground, span.foreground) << span.text << " column " << column + 1;
      }
    }
  }
}

std::vector<Span> bannerSpans() {
  const int noticeColumn = 41 - (static_cast<int>(noticeText().size()) + 1) / 2;
  return {{1, 18, str(text::kBannerTitle), 0, 7},
          {3, noticeColumn, str(noticeText()), 14, 0},
          {10, 25, str(text::kScanHeading), 15, 1},
          {12, 25, str(text::kReadingLabel), 13, 0},
          {12, 40, " 0 ", 14, 0}};
}

/// Waits until the pane's shell has written NEXT after the run, and fills rows with the pane as
/// it was then; whether it came.
bool rowsOnceTheShellGoesOn(TmuxPane& pane, std::vector<std::string>& rows) {
  return waitFor(
      [&] {
        rows = pane.rows();
        return std::find(rows.begin(), rows.end(), "NEXT") != rows.end();
      },
      kHangSeconds);
}

std::string runScript(const std::string& after,
                      const std::string& command = corvwaitShellCommand()) {
  return command + " corvwait.cfg\necho $? > status.tmp\nmv status.tmp status\n" + after +
         "exec sleep 600\n";
}

/// Types a key into the pause until the run ends, as a sysop would. A key that comes in the
/// instant between the pause taking the keyboard and its first look at what is queued counts
/// as queued before the pause (it stays for the shell all the same), so a second key may be
/// needed; the pause never ends by itself, so only a key can have ended it.
bool keyEndsThePause(const TmuxPane& pane, const ScratchFolder& scratch, const std::string& key) {
  const double deadline = monotonicNow() + kHangSeconds;
  while (monotonicNow() < deadline) {
    pane.type(key);
    if (waitFor([&] { return scratch.exists("status"); }, 5)) return true;
  }
  return false;
}

TEST(Terminal, NormalRunLeavesItsScreen) {
  if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  ScratchFolder scratch;
  putWaitingMessages(scratch);
  TmuxPane pane(scratch, runScript(""));
  ASSERT_TRUE(waitFor([&] { return scratch.exists("status"); }, kHangSeconds))
      << "the run never ended";
  EXPECT_EQ(scratch.read("status"), "0\n");

  std::vector<Span> spans = bannerSpans();
  spans.insert(spans.end(), {{14, 36, "Sorting...", 7, 0},
                             {16, 25, "Creating Bulletin:", 13, 0},
                             {16, 43, " 2 ", 14, 0},
                             {16, 46, "    Entries", 13, 0}});
  const std::vector<std::string> expected = textScreen(spans);
  waitFor([&] { return pane.rows() == expected; }, kHangSeconds);  // tmux may still be drawing.
  EXPECT_EQ(pane.rows(), expected);
  expectColours(pane.colouredRows(), spans);
  // Zero-based in tmux: the start of row 17, below the entry number; shown again.
  EXPECT_EQ(pane.query("#{cursor_y},#{cursor_x},#{cursor_flag}"), "16,0,1");
}

TEST(Terminal, KeyEndsThePauseAndStaysQueued) {
  if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  ScratchFolder scratch;
  putNoWaitingMessages(scratch);
  // The test build's pause goes on until a key ends it: a run that ends at all was ended by
  // the key, however slow this machine is.
  TmuxPane pane(scratch, runScript("IFS= read -r -n1 key\nprintf 'got:%s' \"$key\" > got\n",
                                   heldPauseShellCommand()));
  const auto showsBox = [&] {
    const auto rows = pane.rows();
    return rows[14].find("NO MESSAGES FOUND") != std::string::npos;
  };
  ASSERT_TRUE(waitFor(showsBox, kHangSeconds)) << "the no-messages box never showed";
  ASSERT_TRUE(waitFor([&] { return pane.readsSingleKeys(); }, kHangSeconds))
      << "the pause never took the keyboard";
  ASSERT_TRUE(keyEndsThePause(pane, scratch, "x")) << "no key ended the pause";
  EXPECT_EQ(scratch.read("status"), "0\n");
  ASSERT_TRUE(waitFor([&] { return scratch.exists("got"); }, kHangSeconds));
  EXPECT_TRUE(waitFor([&] { return scratch.read("got") == "got:x"; }, kHangSeconds))
      << "the key was not left for the shell: " << scratch.read("got");

  std::vector<Span> spans = bannerSpans();
  spans.push_back({15, 31, str(text::kNoMessages), 15, 4});
  EXPECT_EQ(pane.rows(), textScreen(spans)) << "nothing echoed, nothing else drawn";
  expectColours(pane.colouredRows(), spans);
}

// Every kind of end hands the shell a clean line: its next text starts in column 1 below what
// the run showed, in the terminal's own colours, with the cursor shown and the keyboard's modes
// byte for byte as they were.
TEST(Terminal, EveryEndHandsTheShellACleanLine) {
  if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* name;
    std::function<void(const ScratchFolder&)> put;
    std::string waitsForKeyAfter;  // The run waits for a key once this shows; typed then.
    std::size_t nextRow;           // Zero-based, as tmux counts.
  };
  const std::vector<Case> cases = {
      {"a normal run", putWaitingMessages, "", 16},
      {"no messages", putNoWaitingMessages, "", 15},
      {"the missing-configuration box", [](const ScratchFolder&) {}, "", 14},
      {"the no-bulletins box",
       [](const ScratchFolder& scratch) {
         scratch.write("CORVWAIT.CFG", configurationBytes({"Main", "", "", "", "NONE", "NONE"}));
       },
       "", 12},
      {"a failure report",
       [](const ScratchFolder& scratch) {
         putWaitingMessages(scratch);
         scratch.write("CORV.INX", indexBytes({{0, "Alice", "A", 0}}));
       },
       "Hit any key to return to system", 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    c.put(scratch);
    TmuxPane pane(scratch, "stty -g > modes.before\n" + corvwaitShellCommand() +
                               " corvwait.cfg 2>errors\nstty -g > modes.after\necho $? > "
                               "status.tmp\nmv status.tmp status\nprintf NEXT\nexec sleep 600\n");
    if (!c.waitsForKeyAfter.empty()) {
      ASSERT_TRUE(waitFor(
          [&] {
            for (const std::string& row : pane.rows()) {
              if (row.find(c.waitsForKeyAfter) != std::string::npos) return true;
            }
            return false;
          },
          kHangSeconds));
      // Keys typed before the wait begins are discarded: type once it reads single keys.
      ASSERT_TRUE(waitFor([&] { return pane.readsSingleKeys(); }, kHangSeconds));
      pane.type("#");
    }
    ASSERT_TRUE(waitFor([&] { return scratch.exists("status"); }, kHangSeconds))
        << "the run never ended: " << ::testing::PrintToString(pane.rows());
    ASSERT_TRUE(waitFor([&] { return pane.rows()[c.nextRow] == "NEXT"; }, kHangSeconds))
        << ::testing::PrintToString(pane.rows());
    EXPECT_EQ(pane.query("#{cursor_y},#{cursor_x},#{cursor_flag}"),
              std::to_string(c.nextRow) + ",4,1");
    expectColours(pane.colouredRows(), {{static_cast<int>(c.nextRow) + 1, 1, "NEXT",
                                         TerminalScreen::kUnset, TerminalScreen::kUnset}});
    EXPECT_EQ(scratch.read("modes.after"), scratch.read("modes.before"));
    for (const std::string& row : pane.rows()) {
      EXPECT_EQ(row.find('#'), std::string::npos) << "the typed key shows: " << row;
    }
  }
}

// Ctrl-Z in the failure path's key wait, where a run waits as long as it takes: the terminal
// is handed back while the run is stopped, and taken again by fg (a single key, no Enter, ends
// the wait) but not by bg (the run ends by itself, never stopped again).
// Standard error on the terminal of the screen: its lines come below the screen, once the
// run has put the terminal back, never inside the 80 by 25 screen.
TEST(Terminal, StandardErrorLinesComeBelowTheScreen) {
  if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  ScratchFolder scratch;
  putWaitingMessages(scratch);
  scratch.write("CORVWAIT.CFG", configurationBytes({"Main", "", "", "", "GONE/P.TXT", "NONE"}));
  TmuxPane pane(scratch, runScript("printf NEXT\n"));
  ASSERT_TRUE(waitFor([&] { return pane.readsSingleKeys(); }, kHangSeconds)) << "no key wait";
  pane.type("#");
  ASSERT_TRUE(waitFor([&] { return scratch.exists("status"); }, kHangSeconds))
      << "the run never ended";
  EXPECT_EQ(scratch.read("status"), "255\n");
  const std::string note = "corvwait: cannot create " + scratch.path() +
                           "/GONE/P.TXT: there is no folder " + scratch.path() + "/GONE";
  std::vector<std::string> rows;
  ASSERT_TRUE(rowsOnceTheShellGoesOn(pane, rows)) << ::testing::PrintToString(pane.rows());
  // The report and its key wait, then the note (wrapped at 80 columns), then the shell.
  ASSERT_NE(
      std::find(rows.begin(), rows.end(), "Path not found in module CORVWAIT at address 3000:0010"),
      rows.end())
      << ::testing::PrintToString(rows);
  const auto report = std::find(rows.begin(), rows.end(), "Hit any key to return to system");
  ASSERT_NE(report, rows.end()) << ::testing::PrintToString(rows);
  std::string below;
  auto row = report + 1;
  for (; row != rows.end() && *row != "NEXT"; ++row) below += *row;
  EXPECT_EQ(below, note) << ::testing::PrintToString(rows);
}

// The box ends on row 14; a note longer than a row, written after it, wraps from row 15 on as
// plain lines do (the console API path of corvwait.exe switches the wrap off for its screen
// only). The note is compared with the one the same run writes to a file.
TEST(Terminal, ANoteAfterABoxStartsBelowItAndWrapsWhole) {
  if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  ScratchFolder scratch;
  const std::string run =
      corvwaitShellCommand() + " A-LONG-NAME-FOR-A-CONFIGURATION-FILE-THAT-IS-NOT-THERE.CFG";
  TmuxPane pane(scratch, run + " >/dev/null 2>note.tmp </dev/null\nmv note.tmp note\n" + run +
                             "\necho $? > status.tmp\nmv status.tmp status\nprintf 'NEXT\\n'\n"
                             "exec sleep 600\n");
  ASSERT_TRUE(waitFor([&] { return scratch.exists("status"); }, kHangSeconds))
      << "the run never ended";
  EXPECT_EQ(scratch.read("status"), "1\n");
  std::string note = scratch.read("note");
  ASSERT_TRUE(note.ends_with('\n')) << note;
  note.pop_back();
  ASSERT_GT(note.size(), 2u * TerminalScreen::kColumns) << "a note that wraps twice: " << note;
  std::vector<std::string> rows;
  ASSERT_TRUE(rowsOnceTheShellGoesOn(pane, rows)) << ::testing::PrintToString(pane.rows());
  // The box's lines, without the blanks at their ends.
  const auto boxLine = [](std::string_view line) { return str(line.substr(1, line.size() - 2)); };
  ASSERT_NE(rows[11].find(boxLine(text::kConfigurationMissing)), std::string::npos)
      << ::testing::PrintToString(rows);
  ASSERT_NE(rows[13].find(boxLine(text::kValidCommandLine)), std::string::npos)
      << ::testing::PrintToString(rows);
  // Every row of the note but its last is full; tmux trims the blanks at a row's end.
  std::string shown;
  for (auto row = rows.begin() + 14; row != rows.end() && *row != "NEXT"; ++row) {
    const auto columns = static_cast<std::size_t>(TerminalScreen::kColumns);
    if (!shown.empty()) shown.resize((shown.size() + columns - 1) / columns * columns, ' ');
    shown += *row;
  }
  EXPECT_EQ(shown, note) << ::testing::PrintToString(rows);
}

TEST(Terminal, CtrlZHandsTheTerminalBackUntilTheRunComesBack) {
  if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  for (const std::string resume : {"fg", "bg"}) {
    SCOPED_TRACE(resume);
    ScratchFolder scratch;
    putWaitingMessages(scratch);
    scratch.write("CORV.INX", indexBytes({{0, "Alice", "A", 0}}));
    scratch.write("BLT.TXT", "last night\r\n");
    const std::string resumeCommand = resume == "fg" ? "fg" : "bg\nwait %1";
    TmuxPane pane(scratch, "stty -g > modes.before\nset -m\n" + corvwaitShellCommand() +
                               " corvwait.cfg\necho $? > stopped\nstty -g > stopped.tmp\n"
                               "mv stopped.tmp modes.stopped\n"
                               "IFS= read -r go\n" +
                               resumeCommand +
                               "\necho $? > status.tmp\nstty -g > modes.after\n"
                               "mv status.tmp status\nexec sleep 600\n");
    const auto shows = [&](const std::string& text) {
      return waitFor(
          [&] {
            for (const std::string& row : pane.rows()) {
              if (row.find(text) != std::string::npos) return true;
            }
            return false;
          },
          kHangSeconds);
    };
    ASSERT_TRUE(shows("Hit any key to return to system"));
    // Stopped once the wait has the keyboard, so that coming back must take it again.
    ASSERT_TRUE(waitFor([&] { return pane.readsSingleKeys(); }, kHangSeconds))
        << "the key wait never took the keyboard";
    pane.press("C-z");
    ASSERT_TRUE(waitFor([&] { return scratch.exists("modes.stopped"); }, kHangSeconds))
        << "Ctrl-Z did not stop the run";
    EXPECT_EQ(scratch.read("stopped"), "148\n") << "stopped by SIGTSTP";
    EXPECT_EQ(scratch.read("modes.stopped"), scratch.read("modes.before"));
    EXPECT_EQ(pane.query("#{cursor_flag}"), "1") << "the cursor is shown while it is stopped";
    pane.type("go");
    pane.press("Enter");
    if (resume == "fg") {
      // Back in the foreground the wait is for a single key again, unechoed: no Enter needed.
      ASSERT_TRUE(waitFor([&] { return pane.readsSingleKeys(); }, kHangSeconds))
          << "the run did not take the keyboard again";
      EXPECT_EQ(pane.query("#{cursor_flag}"), "0") << "nor hide the cursor again";
      pane.type("k");
    }
    // A run stopped again (by SIGTTIN or SIGTTOU from the background) never gets here.
    ASSERT_TRUE(waitFor([&] { return scratch.exists("status"); }, kHangSeconds))
        << "the run never ended";
    EXPECT_EQ(scratch.read("status"), "255\n");
    EXPECT_EQ(scratch.read("modes.after"), scratch.read("modes.before"));
    EXPECT_EQ(scratch.read("BLT.TXT"), "last night\r\n") << "a failed run keeps the bulletin";
    EXPECT_EQ(pane.query("#{cursor_flag}"), "1");
  }
}

// A terminal smaller than the screen gets the plain lines of a redirected run and one note; one
// of the screen's size or larger gets the screen.
TEST(Terminal, OneSmallerThanTheScreenGetsThePlainLines) {
  if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    int columns;
    int rows;
    bool screen;
  };
  for (const Case& c : {Case{60, 20, false}, Case{60, 10, false}, Case{79, 25, false},
                        Case{80, 24, false}, Case{100, 30, true}}) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    ScratchFolder scratch;
    putWaitingMessages(scratch);
    TmuxPane pane(scratch,
                  corvwaitShellCommand() +
                      " corvwait.cfg 2>errors\necho $? > status.tmp\nmv status.tmp status\n"
                      "exec sleep 600\n",
                  c.columns, c.rows);
    ASSERT_TRUE(waitFor([&] { return scratch.exists("status"); }, kHangSeconds))
        << "the run never ended";
    EXPECT_EQ(scratch.read("status"), "0\n");
    const std::vector<std::string> rows = pane.rows();
    const auto rowStarting = [&rows](const std::string& text) {
      return std::find_if(rows.begin(), rows.end(), [&](const std::string& row) {
               return row.starts_with(text);
             }) != rows.end();
    };
    if (c.screen) {
      EXPECT_EQ(scratch.read("errors"), "");
      EXPECT_EQ(rows[9], std::string(25, ' ') + str(text::kScanHeading).substr(1, 30));
    } else {
      EXPECT_EQ(scratch.read("errors"),
                "corvwait: the terminal is " + std::to_string(c.columns) + " columns by " +
                    std::to_string(c.rows) +
                    " rows, smaller than the 80 by 25 that the screen needs: corvwait wrote its "
                    "progress there as plain lines instead\n");
      // The title from column 1, as the stream has it, not centred on an 80-column screen.
      EXPECT_TRUE(rowStarting(" Corvanta Message Waiting Bulletin Generator"))
          << ::testing::PrintToString(rows);
      EXPECT_TRUE(rowStarting(" 2  1  0 Sorting...Creating Bulletin:"))
          << ::testing::PrintToString(rows);
    }
  }
}

// The failure report's key wait is a terminal's on a small one too.
TEST(Terminal, OneSmallerThanTheScreenStillWaitsForAKeyAfterAFailure) {
  if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  ScratchFolder scratch;
  putWaitingMessages(scratch);
  scratch.write("CORV.INX", indexBytes({{0, "Alice", "A", 0}}));
  TmuxPane pane(scratch, runScript(""), 60, 20);
  const auto asks = [&] {
    for (const std::string& row : pane.rows()) {
      if (row.starts_with("Hit any key to return to system")) return true;
    }
    return false;
  };
  ASSERT_TRUE(waitFor(asks, kHangSeconds)) << "the run never asked for a key";
  EXPECT_FALSE(scratch.exists("status")) << "it waits";
  // Keys typed before the wait begins are discarded: type once it reads single keys.
  ASSERT_TRUE(waitFor([&] { return pane.readsSingleKeys(); }, kHangSeconds));
  pane.type("x");
  ASSERT_TRUE(waitFor([&] { return scratch.exists("status"); }, kHangSeconds))
      << "the run never ended";
  EXPECT_EQ(scratch.read("status"), "255\n");
}

// Ctrl-Z in the pause, then bg: the run goes on in the background with the terminal as the
// shell had it (cursor shown, line mode), and fg takes the keyboard again for a single key.
TEST(Terminal, APauseSentToTheBackgroundLeavesTheTerminalToTheShell) {
  if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  ScratchFolder scratch;
  putNoWaitingMessages(scratch);
  TmuxPane pane(
      scratch,
      "stty -g > modes.before\nset -m\n" + heldPauseShellCommand() +
          " corvwait.cfg\nstty -g > stopped.tmp\nmv stopped.tmp modes.stopped\n"
          "IFS= read -r go\nbg\nsleep 0.2\njobs > jobs.tmp\n"
          "mv jobs.tmp jobs\nIFS= read -r go\nfg\necho $? > status.tmp\nstty -g > modes.after\n"
          "mv status.tmp status\nexec sleep 600\n");
  ASSERT_TRUE(waitFor(
      [&] { return pane.rows()[14].find("NO MESSAGES FOUND") != std::string::npos; }, kHangSeconds))
      << "the no-messages box never showed";
  ASSERT_TRUE(waitFor([&] { return pane.readsSingleKeys(); }, kHangSeconds))
      << "the pause never took the keyboard";
  pane.press("C-z");
  ASSERT_TRUE(waitFor([&] { return scratch.exists("modes.stopped"); }, kHangSeconds))
      << "Ctrl-Z did not stop the run";
  EXPECT_EQ(scratch.read("modes.stopped"), scratch.read("modes.before"));
  pane.type("go");
  pane.press("Enter");
  // bg, and the shell's jobs once the run has gone on in the background a while; meanwhile the
  // shell reads its lines in line mode, the cursor shown.
  ASSERT_TRUE(waitFor([&] { return scratch.exists("jobs"); }, kHangSeconds));
  EXPECT_NE(scratch.read("jobs").find("Running"), std::string::npos)
      << "the run stopped again in the background: " << scratch.read("jobs");
  EXPECT_EQ(pane.query("#{cursor_flag}"), "1") << "the run hid the cursor from the background";
  EXPECT_FALSE(pane.readsSingleKeys()) << "the run took the keyboard from the background";
  EXPECT_FALSE(scratch.exists("status"));
  pane.type("go");
  pane.press("Enter");
  ASSERT_TRUE(waitFor([&] { return pane.readsSingleKeys(); }, kHangSeconds))
      << "fg did not give the pause the keyboard again";
  EXPECT_EQ(pane.query("#{cursor_flag}"), "0") << "nor hide the cursor again";
  ASSERT_TRUE(keyEndsThePause(pane, scratch, "k")) << "no key ended the pause after fg";
  EXPECT_EQ(scratch.read("status"), "0\n");
  EXPECT_EQ(scratch.read("modes.after"), scratch.read("modes.before"));
  EXPECT_EQ(pane.query("#{cursor_flag}"), "1");
}

}  // namespace
}  // namespace corvwait::testing
