// Whole runs through the driver on a terminal and on a redirected standard output: the screen
// each kind of end leaves, and the plain stream byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/screen.h"
#include "run/driver.h"
#include "support/fake_platform.h"
#include "support/message_base_builder.h"
#include "support/screen_spans.h"
#include "support/terminal_screen.h"

namespace corvwait {
namespace {

using testing::bannerSpans;
using testing::compareScreen;
using testing::Span;
using testing::terminalPlatform;
using testing::TerminalScreen;
using testing::operator+;
namespace text = screen_text;

using namespace testing::screen_colours;

// std::string has no operator+ that takes a string_view, so the screen constants and the notice
// are copied into strings before they are joined or put in a Span.
std::string str(std::string_view view) { return std::string(view); }

// Whole runs through the driver.

const std::string kConfiguration =
    testing::configurationBytes({"Main", "", "", "", "BLT.TXT", "NONE", "N", "23", "1"});

// Three index records: Alice twice (once in capitals), Bob once, all on this board.
void putWaitingMessages(FakePlatform& platform) {
  platform.putFile("CORVWAIT.CFG", kConfiguration);
  // The third record spells the name in capitals, and its message below spells the board "MAIN".
  // The tests expect two entries from these three messages, so both comparisons must ignore case.
  platform.putFile(
      "CORV.INX",
      testing::indexBytes({{1, "Alice", "A", 0}, {2, "Bob", "B", 0}, {3, "ALICE", "A", 0}}));
  platform.putFile("CORV.DAT", testing::messageBytes({{"Main", 0}, {"Main", 0}, {"MAIN", 0}}));
  platform.setCommandTail("corvwait.cfg");
}

// Two index records, neither on this board.
void putNoWaitingMessages(FakePlatform& platform) {
  platform.putFile("CORVWAIT.CFG", kConfiguration);
  platform.putFile("CORV.INX", testing::indexBytes({{1, "Alice", "A", 0}, {2, "Bob", "B", 0}}));
  // Neither message matches the configured board "Main", so the scan ends with an empty table and
  // the run takes the emptyBulletins path instead of the rewriting one.
  platform.putFile("CORV.DAT", testing::messageBytes({{"Other", 0}, {"Other", 0}}));
  platform.setCommandTail("corvwait.cfg");
}

struct EndOfRun {
  int status;
  TerminalScreen screen;
};

// The run is over before its output is replayed into the emulator, so the tests compare only what
// is left on the screen at the end. A number drawn over an earlier one hides it; the redirected
// runs below check the whole sequence.
EndOfRun runOnTerminal(FakePlatform& platform) {
  EndOfRun end{runCorvwait(platform), {}};
  end.screen.feed(platform.output());
  // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function that returns
  // void.
  EXPECT_TRUE(end.screen.cursorVisible()) << "the text cursor is shown again";
  EXPECT_FALSE(platform.screenHeld());
  return end;
}

/// Every end leaves the terminal's own colours for what the shell writes next, and the cursor
/// at the start of the given row: the one below the last text, unless that ended its line.
void expectEnd(const TerminalScreen& screen, int row) {
  EXPECT_EQ(screen.foreground(), TerminalScreen::kUnset);
  EXPECT_EQ(screen.background(), TerminalScreen::kUnset);
  EXPECT_EQ(screen.cursorRow(), row);
  EXPECT_EQ(screen.cursorColumn(), 1);
}

TEST(ScreenRun, MissingConfigurationBox) {
  FakePlatform platform = terminalPlatform();
  platform.setCommandTail("nosuch.cfg");
  const EndOfRun end = runOnTerminal(platform);
  EXPECT_EQ(end.status, exit_status::kUnusableSetup);
  EXPECT_EQ(compareScreen(end.screen, {{12, 21, str(text::kConfigurationMissing), kWhite, kRed},
                                       {14, 19, str(text::kValidCommandLine), kWhite, kRed}}),
            "");
  EXPECT_EQ(end.screen.bells(), 3);
  // The box's last text is on row 14, so the shell goes on at row 15.
  expectEnd(end.screen, 15);
}

TEST(ScreenRun, NoBulletinsBox) {
  FakePlatform platform = terminalPlatform();
  // The bulletin names differ in case to show that either spelling turns a bulletin off. With both
  // off, readConfiguration still succeeds, and it is execute that shows the box and returns the
  // status.
  platform.putFile("CORVWAIT.CFG",
                   testing::configurationBytes({"Main", "", "", "", "none", "NONE"}));
  platform.setCommandTail("corvwait.cfg");
  const EndOfRun end = runOnTerminal(platform);
  EXPECT_EQ(end.status, exit_status::kUnusableSetup);
  EXPECT_EQ(compareScreen(end.screen, {{12, 20, str(text::kNoBulletins), kWhite, kRed}}), "");
  EXPECT_EQ(end.screen.bells(), 3);
  expectEnd(end.screen, 13);
}

TEST(ScreenRun, NoMessages) {
  const std::vector<Span> box = {{15, 31, str(text::kNoMessages), kWhite, kRed}};
  {
    SCOPED_TRACE("two records, none waiting: the countdown ends at 0");
    FakePlatform platform = terminalPlatform();
    putNoWaitingMessages(platform);
    const EndOfRun end = runOnTerminal(platform);
    EXPECT_EQ(end.status, exit_status::kDone);
    // Two records count down 1, then 0, at the same place, so only the 0 remains.
    EXPECT_EQ(compareScreen(end.screen, bannerSpans(noticeText()) + box +
                                            std::vector<Span>{{12, 40, " 0 ", kYellow, kBlack}}),
              "");
    // Comparing the whole vector checks both the length of the pause and that there was just one.
    EXPECT_EQ(platform.pauses(), std::vector<int>{2});
    EXPECT_EQ(end.screen.bells(), 0);
    expectEnd(end.screen, 16);
  }
  {
    SCOPED_TRACE("an index without a whole record: no number after the label");
    FakePlatform platform = terminalPlatform();
    putNoWaitingMessages(platform);
    // Replaces the two-record index while CORV.DAT keeps its messages: the count comes from the
    // index alone. With no whole record there is nothing to count down, yet the run still ends as
    // one that found no messages, not as a failure.
    platform.putFile("CORV.INX", std::string(78, 'x'));
    const EndOfRun end = runOnTerminal(platform);
    EXPECT_EQ(end.status, exit_status::kDone);
    EXPECT_EQ(compareScreen(end.screen, bannerSpans(noticeText()) + box), "");
    expectEnd(end.screen, 16);
  }
}

TEST(ScreenRun, Normal) {
  FakePlatform platform = terminalPlatform();
  putWaitingMessages(platform);
  const EndOfRun end = runOnTerminal(platform);
  EXPECT_EQ(end.status, exit_status::kDone);
  // The numbers end at 0 for the three records and at 2 for the two callers, Alice's messages
  // sharing one entry. The 18 characters of "Creating Bulletin:" fill columns 25 to 42, the number
  // takes 43 to 45, and the label follows at 46.
  EXPECT_EQ(compareScreen(end.screen, bannerSpans(noticeText()) +
                                          std::vector<Span>{
                                              {12, 40, " 0 ", kYellow, kBlack},
                                              {14, 36, "Sorting...", kGrey, kBlack},
                                              {16, 25, "Creating Bulletin:", kMagenta, kBlack},
                                              {16, 43, " 2 ", kYellow, kBlack},
                                              {16, 46, "    Entries", kMagenta, kBlack},
                                          }),
            "");
  EXPECT_EQ(end.screen.bells(), 0);
  EXPECT_TRUE(platform.pauses().empty());
  expectEnd(end.screen, 17);
}

TEST(ScreenRun, FailureReportStartsOnTheRowBelowTheCountdown) {
  FakePlatform platform = terminalPlatform();
  putWaitingMessages(platform);
  // The second record's message number is 0, which the scan refuses. The countdown has already
  // reached 0 by then, so the report has to begin on a fresh row.
  platform.putFile("CORV.INX", testing::indexBytes({{1, "Alice", "A", 0}, {0, "Bob", "B", 0}}));
  const EndOfRun end = runOnTerminal(platform);
  EXPECT_EQ(end.status, exit_status::kFailure);
  const std::string report = "Bad record number in module CORVWAIT at address 2000:0050";
  EXPECT_EQ(compareScreen(end.screen, bannerSpans(noticeText()) +
                                          std::vector<Span>{{12, 40, " 0 ", kYellow, kBlack},
                                                            {13, 1, report, kYellow, kBlack}}),
            "");
  expectEnd(end.screen, 14);
}

// Whole runs with standard output going to a file: the plain text, byte for byte.

std::string bannerStream() {
  // The notice does not fit after the title, nor the heading after the notice.
  EXPECT_GT(noticeText().size(), 35u);
  EXPECT_GT(noticeText().size(), 48u);
  // The heading and "Reading Record:" share a line, so no line break stands between them.
  return str(text::kBannerTitle) + "\r\n" + str(noticeText()) + "\r\n" + str(text::kScanHeading) +
         "Reading Record:\r\n";
}

TEST(RedirectedRun, Normal) {
  FakePlatform platform;
  putWaitingMessages(platform);
  EXPECT_EQ(runCorvwait(platform), exit_status::kDone);
  // Without cursor movement every number stays in the stream. The seven spaces before "Entries"
  // are the three columns the terminal uses for the number plus the label's own four, and the
  // entry numbers go on a line of their own.
  EXPECT_EQ(platform.output(),
            bannerStream() + " 2  1  0 Sorting...Creating Bulletin:       Entries\r\n 1  2 \r\n");
}

TEST(RedirectedRun, NoMessages) {
  FakePlatform platform;
  putNoWaitingMessages(platform);
  EXPECT_EQ(runCorvwait(platform), exit_status::kDone);
  EXPECT_EQ(platform.output(), bannerStream() + " 1  0  NO MESSAGES FOUND \r\n");
  EXPECT_EQ(platform.pauses(), std::vector<int>{2});
}

TEST(RedirectedRun, CountdownLinesKeepToEightyCharacters) {
  FakePlatform platform;
  putNoWaitingMessages(platform);
  // All 30 records name message 1, which exists but is on another board, so the long countdown
  // ends with no match and no failure.
  std::vector<testing::IndexEntry> records(30, {1, "Alice", "A", 0});
  platform.putFile("CORV.INX", testing::indexBytes(records));
  EXPECT_EQ(runCorvwait(platform), exit_status::kDone);
  // 29 to 10 take four characters each: 20 values fill the line exactly.
  std::string countdown;
  // Twenty values of four characters make 80, so the line breaks before the 9.
  for (int left = 29; left >= 10; --left)
    countdown.append(" ").append(std::to_string(left)).append(" ");
  countdown += "\r\n";
  for (int left = 9; left >= 0; --left)
    countdown.append(" ").append(std::to_string(left)).append(" ");
  // The last ten values take only 30 characters, which leaves room for the closing text on the
  // same line.
  EXPECT_EQ(platform.output(), bannerStream() + countdown + str(text::kNoMessages) + "\r\n");
}

TEST(RedirectedRun, FailureInTheScan) {
  FakePlatform platform;
  putWaitingMessages(platform);
  platform.putFile("CORV.INX", testing::indexBytes({{1, "Alice", "A", 0}, {0, "Bob", "B", 0}}));
  EXPECT_EQ(runCorvwait(platform), exit_status::kFailure);
  // The line break after the 0 ends the countdown's line before the report. The note that
  // tallyForRun adds to the failure does not appear on standard output.
  EXPECT_EQ(
      platform.output(),
      bannerStream() + " 1  0 \r\nBad record number in module CORVWAIT at address 2000:0050\r\n");
  EXPECT_EQ(platform.keyWaits(), 0);
}

}  // namespace
}  // namespace corvwait
