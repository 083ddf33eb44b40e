#include "console/console.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "support/expect_failure.h"
#include "support/fake_platform.h"
#include "support/terminal_screen.h"

namespace corvwait {
namespace {

using testing::Cell;
using testing::TerminalScreen;

FakePlatform terminalPlatform() {
  FakePlatform platform;
  platform.setTerminals(true, false);
  return platform;
}

// A console on a terminal, with the terminal that its output draws on.
class TerminalConsole : public ::testing::Test {
 protected:
  // Brings the terminal up to date with everything the console wrote, shown first.
  const TerminalScreen& screen() {
    console.present();
    terminal.follow(platform.output());
    return terminal;
  }

  // Puts a different letter in every row, on a cleared screen.
  void fillRows() {
    console.clearScreen();
    for (int row = 1; row <= kScreenRows; ++row) {
      console.moveCursor(row, 1);
      console.writeText(std::string(kScreenColumns, static_cast<char>('A' + row - 1)));
    }
  }

  void expectCursor(int row, int column) {
    EXPECT_EQ(screen().cursorRow(), row);
    EXPECT_EQ(screen().cursorColumn(), column);
    EXPECT_EQ(console.row(), row) << "the console's own idea of the cursor";
    EXPECT_EQ(console.column(), column) << "the console's own idea of the cursor";
  }

  FakePlatform platform = terminalPlatform();  // Before the console, which asks at once.
  Console console{platform};
  TerminalScreen terminal;
};

TEST(ConsoleOnATerminal, DrawsTheScreenOnlyWhereItFits) {
  struct Case {
    std::optional<TerminalSize> size;
    bool screen;
  };
  for (const Case& c : {Case{TerminalSize{80, 25}, true}, Case{TerminalSize{200, 60}, true},
                        Case{std::nullopt, true}, Case{TerminalSize{79, 25}, false},
                        Case{TerminalSize{80, 24}, false}, Case{TerminalSize{60, 10}, false}}) {
    SCOPED_TRACE(c.size ? std::to_string(c.size->columns) + "x" + std::to_string(c.size->rows)
                        : std::string("a size the system does not tell"));
    FakePlatform platform = terminalPlatform();
    platform.setTerminalSize(c.size);
    Console console(platform);
    EXPECT_EQ(console.isTerminal(), c.screen);
    EXPECT_EQ(console.tooSmallTerminal().has_value(), !c.screen);
    console.clearScreen();
    console.writeText("Sorting...");
    console.present();
    EXPECT_EQ(platform.output().find('\x1b') != std::string::npos, c.screen)
        << "escape sequences only for the screen";
    EXPECT_NE(platform.output().find("Sorting..."), std::string::npos) << "shown at once";
    console.finish();
    EXPECT_EQ(platform.output().ends_with("\r\n"), !c.screen) << "a stream ends its line";
    EXPECT_FALSE(platform.screenHeld());
  }
}

TEST_F(TerminalConsole, ClearScreenBlanksInTheCurrentColourHomesAndHidesTheCursor) {
  fillRows();
  console.setColour(colour::kYellow, colour::kBlue);
  console.moveCursor(20, 30);
  console.clearScreen();
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      ASSERT_EQ(screen().cell(row, column), (Cell{' ', colour::kYellow, colour::kBlue}))
          << row << "," << column;
    }
  }
  expectCursor(1, 1);
  EXPECT_FALSE(screen().cursorVisible());
  EXPECT_TRUE(platform.screenHeld()) << "a signal must know to show it again";

  console.finish();
  EXPECT_TRUE(platform.output().ends_with("\x1b[?25h")) << "finished, everything is written out";
  EXPECT_TRUE(screen().cursorVisible());
  EXPECT_FALSE(platform.screenHeld());
}

TEST_F(TerminalConsole, EveryPaletteColourReachesTheCells) {
  console.clearScreen();
  for (int foreground = 0; foreground < 16; ++foreground) {
    for (int background = 0; background < 8; ++background) {
      console.setColour(foreground, background);
      console.moveCursor(foreground + 1, background + 1);
      console.writeText("x");
      EXPECT_EQ(screen().cell(foreground + 1, background + 1), (Cell{'x', foreground, background}));
      EXPECT_EQ(screen().foreground(), foreground);
      EXPECT_EQ(screen().background(), background);
    }
  }
}

TEST_F(TerminalConsole, MoveCursorStaysOnTheScreen) {
  console.clearScreen();
  for (const auto& [row, column] : std::vector<std::pair<int, int>>{{1, 1}, {25, 80}, {12, 40}}) {
    console.moveCursor(row, column);
    expectCursor(row, column);
  }
  for (const auto& offScreen : std::vector<std::pair<int, int>>{{0, 1}, {26, 1}, {1, 0}, {1, 81}}) {
    expectFailure([&] { console.moveCursor(offScreen.first, offScreen.second); },
                  "Illegal function call");
  }
  expectCursor(12, 40);
}

TEST_F(TerminalConsole, WriteTextKeepsToTheRow) {
  struct Case {
    const char* why;
    int column;    // where the cursor stands before the write
    int length;    // of the text, all 'w'
    int firstRow;  // where the text begins: row 5 or the next one
    int firstColumn;
    int endRow;  // the cursor after it
    int endColumn;
  };
  const std::vector<Case> cases = {
      {"fits exactly", 70, 11, 5, 70, 5, 81},
      {"one too many: a line end first", 70, 12, 6, 1, 6, 13},
      {"a full row from column 1", 1, 80, 5, 1, 5, 81},
      {"longer than a row from column 1 wraps", 1, 100, 5, 1, 6, 21},
      {"from column 80", 80, 1, 5, 80, 5, 81},
      {"two from column 80", 80, 2, 6, 1, 6, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    console.clearScreen();
    console.moveCursor(5, c.column);
    console.writeText(std::string(static_cast<std::size_t>(c.length), 'w'));
    int written = 0;
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        if (screen().cell(row, column).character == 'w') ++written;
      }
    }
    EXPECT_EQ(written, c.length);
    EXPECT_EQ(screen().cell(c.firstRow, c.firstColumn).character, 'w');
    if (c.firstColumn > 1) {
      EXPECT_EQ(screen().cell(c.firstRow, c.firstColumn - 1).character, ' ');
    }
    if (c.firstRow == 6) {
      EXPECT_EQ(screen().rowText(5), std::string(80, ' '));
    }
    expectCursor(c.endRow, c.endColumn);
  }
}

TEST_F(TerminalConsole, AfterColumnEightyTheNextTextStartsTheNextRow) {
  console.clearScreen();
  console.moveCursor(7, 71);
  console.writeText("0123456789");
  console.writeText("a");
  EXPECT_EQ(screen().text(7, 71, 10), "0123456789");
  EXPECT_EQ(screen().text(8, 1, 2), "a ");
  expectCursor(8, 2);

  console.writeText("");  // Writes nothing, and makes no line end either.
  expectCursor(8, 2);
}

TEST_F(TerminalConsole, EndLineGoesToColumnOneOfTheNextRow) {
  console.clearScreen();
  console.moveCursor(5, 30);
  console.endLine();
  expectCursor(6, 1);
  console.moveCursor(23, 80);
  console.writeText("z");
  console.endLine();  // From just past column 80: one row down, not two.
  expectCursor(24, 1);
}

TEST_F(TerminalConsole, EndLineFromTheLastTwoRowsScrollsRowsOneToTwentyFourOnly) {
  for (const int from : {24, 25}) {
    SCOPED_TRACE(from);
    fillRows();
    console.setColour(colour::kWhite, colour::kRed);
    console.moveCursor(from, 10);
    console.endLine();
    for (int row = 1; row <= 23; ++row) {
      EXPECT_EQ(screen().rowText(row), std::string(80, static_cast<char>('A' + row))) << row;
    }
    EXPECT_EQ(screen().rowText(24), std::string(80, ' '));
    std::string why;
    EXPECT_TRUE(screen().hasColours(24, 1, 80, colour::kWhite, colour::kRed, &why)) << why;
    EXPECT_EQ(screen().rowText(25), std::string(80, 'Y')) << "row 25 never moves";
    expectCursor(24, 1);
  }
}

TEST_F(TerminalConsole, WriteNumberIsTheNumberAndOneBlank) {
  struct Case {
    std::int64_t n;
    const char* shown;
  };
  for (const Case& c : std::vector<Case>{
           {57, " 57 "}, {0, " 0 "}, {-3, "-3 "}, {32767, " 32767 "}, {100000, " 100000 "}}) {
    console.clearScreen();
    console.moveCursor(3, 10);
    console.writeNumber(c.n);
    const auto length = static_cast<int>(std::string(c.shown).size());
    EXPECT_EQ(screen().text(3, 10, length + 1), std::string(c.shown) + " ") << c.n;
    expectCursor(3, 10 + length);
  }
  console.moveCursor(4, 77);
  console.writeNumber(12345);  // Seven characters do not fit in four columns: a line end first.
  EXPECT_EQ(screen().text(5, 1, 7), " 12345 ");
}

TEST_F(TerminalConsole, BellsRingOneEachAndDrawNothing) {
  console.clearScreen();
  console.moveCursor(9, 9);
  const std::string before = screen().picture();
  for (int i = 0; i < 3; ++i) console.ringBell();
  EXPECT_EQ(screen().bells(), 3);
  EXPECT_EQ(screen().picture(), before);
  expectCursor(9, 9);
}

TEST_F(TerminalConsole, ProgressIsShownAtOnceAndThePauseWritesOutFirst) {
  console.clearScreen();
  console.writeText("progress");
  console.present();
  EXPECT_TRUE(platform.output().ends_with("progress"));
  console.writeText("box");
  console.pauseForKey(2);
  EXPECT_EQ(platform.pauses(), std::vector<int>{2});
  EXPECT_TRUE(platform.outputAtLastWait().ends_with("progressbox"));
}

// A console whose standard output is a file or a pipe.
class RedirectedConsole : public ::testing::Test {
 protected:
  FakePlatform platform;  // Neither output nor input is a terminal.
  Console console{platform};
};

TEST_F(RedirectedConsole, OnlyTextLineEndsAndBellsReachTheStream) {
  console.clearScreen();
  console.setColour(colour::kWhite, colour::kRed);
  console.moveCursor(12, 21);
  console.writeText("one");
  console.endLine();
  console.moveCursor(3, 3);
  console.writeNumber(42);
  console.ringBell();
  console.finish();
  EXPECT_EQ(platform.output(), "one\r\n 42 \a\r\n")
      << "no escape sequence, no cursor hiding; the stream ends at the start of a line";
  EXPECT_FALSE(platform.screenHeld());
}

TEST_F(RedirectedConsole, TheLineRuleCountsWhatTheStreamHoldsSinceTheLastLineEnd) {
  struct Case {
    const char* why;
    std::vector<int> lengths;  // texts written one after another, with cursor moves between
    std::string expected;
  };
  const auto w = [](int n) { return std::string(static_cast<std::size_t>(n), 'w'); };
  const std::vector<Case> cases = {
      {"50 then 30 fill one line", {50, 30}, w(80)},
      {"50 then 31 need a line end", {50, 31}, w(50) + "\r\n" + w(31)},
      {"80 then 1", {80, 1}, w(80) + "\r\n" + w(1)},
      {"one text of 100", {100}, w(80) + "\r\n" + w(20)},
      {"an empty text adds nothing", {80, 0}, w(80)},
  };
  for (const Case& c : cases) {
    FakePlatform stream;
    {
      Console redirected(stream);
      for (const int length : c.lengths) {
        redirected.moveCursor(1, 1);  // Moves nothing in a stream: the count goes on.
        redirected.writeText(w(length));
      }
    }  // A console that goes writes out what it holds, and adds nothing.
    EXPECT_EQ(stream.output(), c.expected) << c.why;
  }
}

/// Two consoles side by side: numbers go through writeNumber on one and as the text made anew
/// through writeText on the other; both must give the same stream and cursor.
class NumbersBesideText {
 public:
  explicit NumbersBesideText(bool terminal) {
    fast_.setTerminals(terminal, false);
    general_.setTerminals(terminal, false);
  }
  /// Runs the same operation on both consoles.
  template <typename Operation>
  void onBoth(Operation operation) {
    operation(fastConsole_);
    operation(generalConsole_);
  }
  /// Writes n on both, each in its own way.
  void number(std::int64_t n) {
    fastConsole_.writeNumber(n);
    generalConsole_.writeText(numberText(n) + " ");
  }
  /// Writes from, from - 1, ..., to on both: in one call on one, one by one on the other.
  void numbersDown(std::int64_t from, std::int64_t to) {
    fastConsole_.writeNumbersDown(from, to);
    for (std::int64_t shown = 0; from >= to && shown <= from - to; ++shown) {
      generalConsole_.writeText(numberText(from - shown) + " ");
    }
  }
  /// Ends both and compares what they wrote and where they stopped.
  void expectSame() {
    EXPECT_EQ(fastConsole_.column(), generalConsole_.column());
    EXPECT_EQ(fastConsole_.row(), generalConsole_.row());
    onBoth([](Console& console) { console.finish(); });
    EXPECT_EQ(fast_.output(), general_.output());
  }

 private:
  FakePlatform fast_;
  FakePlatform general_;
  Console fastConsole_{fast_};
  Console generalConsole_{general_};
};

// writeNumber (the countdown's text, copied with the rest of its room) against the text made
// anew through writeText: a long countdown crosses every line wrap, every borrow, every change
// of width and the buffer's end, and the entry counter counts up through them.
TEST(ConsoleNumbers, WriteNumberWritesWhatWriteTextWritesForTheWholeText) {
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "redirected");
    NumbersBesideText consoles(terminal);
    const auto both = [&](std::int64_t n) {
      consoles.onBoth([](Console& console) {
        console.moveCursor(12, 40);
        console.setColour(colour::kYellow, colour::kBlack);
      });
      consoles.number(n);
    };
    consoles.onBoth([](Console& console) { console.writeText("Reading Record:"); });
    for (std::int64_t n = 1'000'123; n >= 0; n -= (n > 101'000 && n < 999'000 ? 997 : 1)) {
      both(n);
    }
    for (std::int64_t n = 1; n <= 10'050; ++n) both(n);
    for (const std::int64_t n : {-1, -2, -3, 7, 6, 6, 5, 10, 9, 100, 99}) both(n);
    // Up and down across zero and the sign, and at the ends of the range.
    constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
    for (const std::int64_t n : {-2, -1, 0, 1, 2, 1, 0, -1, 0, 8, 9, 10, 11, 10, 9}) both(n);
    for (const std::int64_t n : {kMost - 1, kMost, kMost - 1, kLeast, kLeast + 1, kLeast}) both(n);
    consoles.expectSame();
  }
}

// Numbers written one after another without moving the cursor: writeNumber puts a text that
// does not fit the row on the next one, scrolling from the bottom rows, as writeText does.
TEST(ConsoleNumbers, NumbersThatRunPastTheRowGoWhereWriteTextPutsThem) {
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "redirected");
    NumbersBesideText consoles(terminal);
    consoles.onBoth([](Console& console) { console.moveCursor(23, 70); });
    for (std::int64_t n = 2'000; n >= 900; --n) consoles.number(n);
    for (std::int64_t n = 1; n <= 1'100; ++n) consoles.number(n);
    consoles.expectSame();
  }
}

// The countdown of a block of index records in one call: runs that go on from the last number
// written and runs that do not, across line wraps, borrows, changes of width, the buffer's end
// and the sign, single numbers and empty runs.
TEST(ConsoleNumbers, NumbersWrittenDownInOneCallAreThoseWrittenOneByOne) {
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
  const struct {
    std::int64_t from;
    std::int64_t to;
  } runs[] = {{1'000'123, 983'740},
              {983'739, 983'739},
              {983'738, 967'355},
              {5, 9},
              {967'354, 967'300},
              {50, 50},
              {12, -12},
              {100, 1},
              {0, 0},
              {10, 9},
              {kMost, kMost - 30},
              {kLeast + 20, kLeast}};
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "redirected");
    NumbersBesideText consoles(terminal);
    consoles.onBoth([](Console& console) { console.moveCursor(23, 70); });
    for (const auto& run : runs) consoles.numbersDown(run.from, run.to);
    consoles.expectSame();
  }
}

TEST_F(RedirectedConsole, OutputIsHeldUntilThePauseOrTheEnd) {
  console.writeText("countdown");
  console.present();
  EXPECT_EQ(platform.output(), "");
  console.pauseForKey(2);
  EXPECT_EQ(platform.outputAtLastWait(), "countdown");
  EXPECT_EQ(platform.pauses(), std::vector<int>{2});
  console.writeText(" more");
  console.finish();
  EXPECT_EQ(platform.output(), "countdown more\r\n");
}

TEST(ConsoleBuffer, AStreamGetsEveryByteInOrderAtThePauseTheEndOrWhenTheConsoleGoes) {
  // A redirected console holds a few KiB before it writes them out. Lines of every length up
  // to a full row, and countdown numbers, cross the buffer's end at every offset.
  std::string expected;
  const auto writeAll = [&](Console& console) {
    expected.clear();
    for (std::size_t i = 0; i < 600; ++i) {
      const std::string line((i * 37) % 81, static_cast<char>('a' + i % 26));
      console.writeText(line);
      console.endLine();
      expected += line + "\r\n";
      for (std::int64_t n = 1'000 + static_cast<std::int64_t>(i % 5); n > 1'000; --n) {
        console.writeNumber(n);
        console.endLine();
        expected.append(" ").append(std::to_string(n)).append(" \r\n");
      }
    }
  };
  {
    FakePlatform stream;
    Console console(stream);
    writeAll(console);
    console.finish();
    EXPECT_EQ(stream.output(), expected) << "finished";
  }
  {
    FakePlatform stream;
    Console console(stream);
    writeAll(console);
    console.pauseForKey(1);
    EXPECT_EQ(stream.outputAtLastWait(), expected) << "paused";
  }
  FakePlatform stream;
  {
    Console console(stream);
    writeAll(console);
  }
  EXPECT_EQ(stream.output(), expected) << "a console that goes away unfinished";
}

TEST_F(RedirectedConsole, MoveCursorStillRefusesPositionsOffTheScreen) {
  expectFailure([&] { console.moveCursor(26, 1); }, "Illegal function call");
  expectFailure([&] { console.moveCursor(1, 81); }, "Illegal function call");
}

}  // namespace
}  // namespace corvwait
