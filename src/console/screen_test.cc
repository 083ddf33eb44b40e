/*
 * Checks the screen operations by what a terminal would show, not by the bytes written. A fake
 * platform collects the console's output, a model terminal draws it, and the tests compare texts,
 * colours, cursor and bells with the expected spans. Most cases share a fixture that starts on a
 * cleared screen; those that need a second platform or redirected output build their own. Output
 * still held in the console does not reach the model, so a missing present makes a test fail.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/fake_platform.h"
#include "support/message_base_builder.h"
#include "support/screen_spans.h"
#include "support/terminal_screen.h"

namespace corvwait {
namespace {

using testing::compareScreen;
using testing::Span;
using testing::TerminalScreen;
namespace text = screen_text;

using namespace testing::screen_colours;

using testing::bannerSpans;
using testing::terminalPlatform;
using testing::operator+;

// The conversion is spelled out because std::string does not convert from a string_view
// implicitly.
std::string str(std::string_view view) { return std::string(view); }

// The screen operations on a terminal, with the terminal their output draws on.
class ScreenOnTerminal : public ::testing::Test {
 protected:
  ScreenOnTerminal() { console.clearScreen(); }

  // The terminal as the screen operations have shown it so far.
  const TerminalScreen& shown() {
    // Drawn afresh at each call, so a test may look, run another operation and look again; the
    // reference is to the same terminal each time.
    terminal.follow(platform.output());
    return terminal;
  }

  void expectCursor(int row, int column) {
    EXPECT_EQ(shown().cursorRow(), row);
    EXPECT_EQ(shown().cursorColumn(), column);
  }

  void expectColour(int foreground, int background) {
    EXPECT_EQ(shown().foreground(), foreground);
    EXPECT_EQ(shown().background(), background);
  }

  FakePlatform platform = terminalPlatform();  // Before the console, which asks at once.
  Console console{platform};
  // Screen keeps a reference to the console, which therefore has to be declared before it.
  Screen screen{console};
  TerminalScreen terminal;
};

TEST_F(ScreenOnTerminal, CentreTextPutsEachTextAtItsColumns) {
  struct Case {
    std::string text;
    int column;
  };
  // The columns follow 41 - (length + 1) / 2, halved toward zero, so an odd length shares its
  // column with the even one above it: 79 and 80 give 1, 1 and 2 give 40.
  const std::vector<Case> cases = {
      {str(text::kBannerTitle), 18},
      {str(text::kScanHeading), 25},
      {str(text::kNoMessages), 31},  // Odd: one free column more on the right.
      {str(text::kSorting), 36},
      {str(text::kConfigurationMissing), 21},
      {str(text::kValidCommandLine), 19},
      {str(text::kNoBulletins), 20},
      {std::string(80, 'n'), 1},
      {std::string(79, 'n'), 1},
      {"x", 40},
      {"xy", 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    console.clearScreen();
    screen.centreText(7, c.text);
    console.present();  // centreText leaves the showing to the operation that calls it.
    EXPECT_EQ(compareScreen(shown(), {{7, c.column, c.text, kGrey, kBlack}}), "");
    // For the text of 80 characters this expects column 81 of the same row: filling the last
    // column must not yet move the cursor to row 8.
    expectCursor(7, c.column + static_cast<int>(c.text.size()));  // No line end follows.
  }
}

// Half of 0 + 1, toward zero, is 0, which leaves column 41.
TEST_F(ScreenOnTerminal, CentreTextOfAnEmptyTextWritesNothing) {
  screen.centreText(5, "");
  console.present();
  EXPECT_EQ(compareScreen(shown(), {}), "");
  expectCursor(5, 41);  // The cursor is placed for a text of no length.
}

TEST_F(ScreenOnTerminal, ErrorBoxesOnACleanedScreen) {
  struct Case {
    std::string first;
    std::optional<std::string> second;
    std::vector<Span> spans;
    int cursorRow, cursorColumn;
  };
  const std::vector<Case> cases = {
      {str(text::kConfigurationMissing),
       str(text::kValidCommandLine),
       {{12, 21, str(text::kConfigurationMissing), kWhite, kRed},
        {14, 19, str(text::kValidCommandLine), kWhite, kRed}},
       14,
       63},
      {str(text::kNoBulletins),
       std::nullopt,
       {{12, 20, str(text::kNoBulletins), kWhite, kRed}},
       12,
       62},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    // A platform for each case, so that the bells and the output of one box are not counted with
    // the next.
    FakePlatform fresh = terminalPlatform();
    Console boxConsole(fresh);
    Screen boxScreen(boxConsole);
    boxConsole.setColour(kYellow, kBlue);  // Something on the screen before the box.
    boxConsole.writeText("left over");
    boxConsole.setColour(kGrey, kBlack);  // The box clears in the current colour.
    boxScreen.showErrorBox(c.first, c.second);
    TerminalScreen box;
    box.feed(fresh.output());  // Shown at once.
    EXPECT_EQ(compareScreen(box, c.spans), "");
    EXPECT_EQ(box.bells(), 3);
    // The box itself is white on red; grey on black here shows that the colour was put back before
    // the output was shown.
    EXPECT_EQ(box.foreground(), kGrey);
    EXPECT_EQ(box.background(), kBlack);
    EXPECT_EQ(box.cursorRow(), c.cursorRow);
    EXPECT_EQ(box.cursorColumn(), c.cursorColumn);
  }
}

TEST_F(ScreenOnTerminal, ScanBannerAndLabel) {
  screen.showScanBanner(noticeText());
  EXPECT_EQ(compareScreen(shown(), bannerSpans(noticeText())), "");
  // The label stands on row 12 and its line end takes the cursor to the start of row 13, so the
  // countdown has to place the cursor itself each time.
  expectCursor(13, 1);
  expectColour(kMagenta, kBlack);
}

TEST_F(ScreenOnTerminal, NoticeOfEightyCharactersFillsRowThree) {
  // 1 + 78 + 1 = 80 characters. The distinct ends show a line that is shifted or cut by one
  // column.
  const std::string notice = "<" + std::string(78, '-') + ">";
  screen.showScanBanner(notice);
  EXPECT_EQ(compareScreen(shown(), bannerSpans(notice)), "");
  EXPECT_EQ(shown().text(3, 1, 80), notice);
}

TEST_F(ScreenOnTerminal, CountdownOverwritesInPlaceAndLosesOneDigitCleanly) {
  screen.showScanBanner(noticeText());
  screen.showRecordsLeft(10, 10);
  EXPECT_EQ(shown().text(12, 40, 4), " 10 ") << "every value is shown at once";
  screen.showRecordsLeft(9, 9);
  // " 10 " fills columns 40 to 43 and " 9 " only 40 to 42. Its closing blank covers the old 0 in
  // column 42, and column 43 keeps the blank of the 10, hence the four characters expected and the
  // cursor at 43.
  EXPECT_EQ(compareScreen(shown(), bannerSpans(noticeText()) +
                                       std::vector<Span>{{12, 40, " 9  ", kYellow, kBlack}}),
            "");
  expectCursor(12, 43);
  expectColour(kYellow, kBlack);
}

// One call for a range has to give the same bytes as a call for each number, both on a terminal,
// where each value is placed and shown, and redirected, where the range is written in one go.
TEST(ScreenCountdown, ABlockOfTheCountdownInOneCallIsItsValuesOneByOne) {
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "redirected");
    FakePlatform inOneCall;
    FakePlatform oneByOne;
    inOneCall.setTerminals(terminal, false);
    oneByOne.setTerminals(terminal, false);
    Console console(inOneCall);
    Console reference(oneByOne);
    Screen screen(console);
    Screen referenceScreen(reference);
    for (Screen* s : {&screen, &referenceScreen}) s->showScanBanner(noticeText());
    // The blocks run on from one another down to 0: 16,384 numbers, then a single one, then an
    // empty block whose from is below its to, which must write nothing, then the rest.
    const struct {
      std::int64_t from;
      std::int64_t to;
    } blocks[] = {{20'000, 3'617}, {3'616, 3'616}, {3'615, 3'620}, {3'615, 0}};
    for (const auto& block : blocks) {
      screen.showRecordsLeft(block.from, block.to);
      for (std::int64_t n = block.from; n >= block.to; --n) referenceScreen.showRecordsLeft(n, n);
    }
    // Both consoles are finished first, so that the comparison takes in the end of the output too.
    console.finish();
    reference.finish();
    EXPECT_EQ(inOneCall.output(), oneByOne.output());
  }
}

TEST_F(ScreenOnTerminal, CountdownOfOneRecordShowsZero) {
  screen.showScanBanner(noticeText());
  // From and to are equal, so the loop runs once; 0 is a value to show, not an empty range.
  screen.showRecordsLeft(0, 0);
  EXPECT_EQ(compareScreen(shown(), bannerSpans(noticeText()) +
                                       std::vector<Span>{{12, 40, " 0 ", kYellow, kBlack}}),
            "");
}

TEST_F(ScreenOnTerminal, NoMessagesBoxStaysBelowTheBannerThroughThePause) {
  screen.showScanBanner(noticeText());
  screen.showRecordsLeft(0, 0);
  screen.showNoMessages();
  const std::vector<Span> expected =
      bannerSpans(noticeText()) + std::vector<Span>{{12, 40, " 0 ", kYellow, kBlack},
                                                    {15, 31, str(text::kNoMessages), kWhite, kRed}};
  EXPECT_EQ(compareScreen(shown(), expected), "");
  EXPECT_EQ(platform.pauses(), std::vector<int>{2});
  TerminalScreen duringPause;
  // The output as it stood when the wait began, drawn on a terminal of its own: the final screen
  // alone could not tell whether the box came before or after the pause.
  duringPause.feed(platform.outputAtLastWait());
  EXPECT_EQ(compareScreen(duringPause, expected), "") << "the box is out before the pause";
  EXPECT_EQ(shown().bells(), 0);
  console.present();  // The colour for what follows the pause goes out with it.
  expectColour(kGrey, kBlack);
  // The box text has 19 characters from column 31, so the cursor rests at 50.
  expectCursor(15, 50);
}

TEST_F(ScreenOnTerminal, SortingThenWritingLabelAndEntryNumbers) {
  screen.showSorting();
  EXPECT_EQ(compareScreen(shown(), {{14, 36, "Sorting...", kGrey, kBlack}}), "");
  expectCursor(14, 46);

  screen.showWriteStart();
  // Nothing is cleared between the two steps, so the sorting line stays above the label.
  EXPECT_EQ(compareScreen(shown(), {{14, 36, "Sorting...", kGrey, kBlack},
                                    {16, 25, str(text::kWritingLabel), kMagenta, kBlack}}),
            "");
  EXPECT_EQ(shown().text(16, 25, 32), "Creating Bulletin:       Entries");
  expectCursor(17, 1);

  for (const int entry : {1, 9, 10, 12}) screen.showEntryNumber(entry);
  // " 12 " takes columns 43 to 46 of the label's seven blanks. The three left over, 47 to 49, keep
  // the label's magenta, as does "Entries" from column 50.
  EXPECT_EQ(compareScreen(shown(), {{14, 36, "Sorting...", kGrey, kBlack},
                                    {16, 25, "Creating Bulletin:", kMagenta, kBlack},
                                    {16, 43, " 12 ", kYellow, kBlack},
                                    {16, 47, "   Entries", kMagenta, kBlack}}),
            "");
  expectCursor(16, 47);

  screen.showEntryNumber(5000);  // The widest number still leaves "Entries" alone.
  // " 5000 " takes six columns, 43 to 48, and leaves one blank of the label at 49 before
  // "Entries".
  EXPECT_EQ(shown().text(16, 43, 14), " 5000  Entries");
  std::string why;
  EXPECT_TRUE(shown().hasColours(16, 43, 6, kYellow, kBlack, &why)) << why;
  EXPECT_TRUE(shown().hasColours(16, 49, 8, kMagenta, kBlack, &why)) << why;
  expectColour(kYellow, kBlack);
}

}  // namespace
}  // namespace corvwait
