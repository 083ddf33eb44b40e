#include "run/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "base/failure.h"
#include "platform/fake_platform.h"
#include "support/message_base_builder.h"

namespace corvwait {
namespace {

const std::string kMissingBox =
    " Config. File Name Missing or Not Found \r\n Valid Command Line:  CORVWAIT CORVWAIT.CFG "
    "\a\a\a\r\n";
const std::string kNoBulletinBox = " BULLETIN NAME(S) NOT DEFINED IN CFG FILE \a\a\a\r\n";

TEST(Driver, MissingConfigurationShowsTheBox) {
  for (const char* tail : {"", "   ", "NOSUCH.CFG"}) {
    FakePlatform platform;
    platform.setCommandTail(tail);
    EXPECT_EQ(runCorvwait(platform), 1) << tail;
    EXPECT_EQ(platform.output(), kMissingBox) << tail;
    EXPECT_FALSE(platform.hasFile("CORV.INX"));
  }
}

TEST(Driver, CommandTailIsOneUpperCasedPath) {
  FakePlatform platform;
  platform.putFile("MY CFG ", "B\r\n\r\n\r\n\r\nnone\r\nNone\r\n");
  platform.setCommandTail("  my cfg ");  // Leading blanks go, inner and trailing ones stay.
  EXPECT_EQ(runCorvwait(platform), 1);
  EXPECT_EQ(platform.output(), kNoBulletinBox);
}

TEST(Driver, NoBulletinBoxComesBeforeLineEightCanFail) {
  FakePlatform platform;
  platform.putFile("C.CFG", "B\r\n\r\n\r\n\r\nNONE\r\nnone\r\nY\r\n40000\r\n");
  platform.setCommandTail("c.cfg");
  EXPECT_EQ(runCorvwait(platform), 1);
  EXPECT_EQ(platform.output(), kNoBulletinBox);
  EXPECT_EQ(platform.openFiles(), 0);
}

TEST(Driver, FailureReport) {
  FakePlatform platform;
  platform.putFile("C.CFG", "B\r\n\r\n\r\n\r\nBLT.TXT\r\nnone\r\n\r\n40000\r\n");
  platform.setCommandTail("C.CFG");
  EXPECT_EQ(runCorvwait(platform), 255);
  EXPECT_EQ(platform.output(), "\r\nOverflow in module CORVWAIT at address 1000:0030\r\n");
  EXPECT_EQ(platform.keyWaits(), 0);
  EXPECT_EQ(platform.openFiles(), 0);
}

TEST(Driver, FailureKeyWaitOnlyWithTwoTerminals) {
  struct Case {
    bool output, input;
    int waits;
  };
  for (const Case& c : std::vector<Case>{{true, true, 1}, {true, false, 0}, {false, true, 0}}) {
    FakePlatform platform;
    platform.setTerminals(c.output, c.input);
    platform.putFile("C.CFG", "B\r\n\r\n\r\n\r\nBLT.TXT\r\nnone\r\n\r\n1E9\r\n");
    platform.setCommandTail("C.CFG");
    EXPECT_EQ(runCorvwait(platform), 255);
    EXPECT_EQ(platform.keyWaits(), c.waits);
    if (c.waits == 1) {
      EXPECT_NE(platform.output().find("\r\n\r\nHit any key to return to system\r\n"),
                std::string::npos);
    }
    EXPECT_FALSE(platform.screenHeld()) << "the cursor is shown again at every end";
  }
}

TEST(Driver, TheMessageBaseIsClosedBeforeAnyBulletinIsRewritten) {
  // With a message waiting the bulletins are written; without one, they are cut after the
  // pause. Either way only the bulletins are open by then.
  for (const char* board : {"Main", "Other"}) {
    FakePlatform platform;
    platform.putFile("C.CFG",
                     testing::configurationBytes({"Main", "", "", "", "PLAIN.TXT", "COLOUR.TXT"}));
    platform.putFile("CORV.INX", testing::indexBytes({{.logonName = "Ann"}}));
    platform.putFile("CORV.DAT", testing::messageBytes({{.board = board}}));
    platform.setCommandTail("C.CFG");
    int rewrites = 0;
    int mostOpen = 0;
    platform.onCall([&](const FakeCallMade& call) {
      if (call.call != FakeCall::kTruncate && call.call != FakeCall::kWrite) return;
      ++rewrites;
      mostOpen = std::max(mostOpen, platform.openFiles());
    });
    EXPECT_EQ(runCorvwait(platform), 0) << board;
    EXPECT_GT(rewrites, 0) << board;
    EXPECT_EQ(mostOpen, 2) << board;
  }
}

TEST(Driver, TheBulletinsAreRewrittenWithTheEndingSignalsHeldAndNothingShownMeanwhile) {
  std::vector<testing::IndexEntry> callers;
  for (int i = 0; i < 60; ++i) callers.push_back({.logonName = "Caller " + std::to_string(i)});
  struct Case {
    const char* why;
    const char* board;
    bool terminal;
    bool refuseAWrite;
    int status;
    const char* shownAfter;  ///< What standard output gets once the signals are let through.
  };
  const Case cases[] = {
      {"messages, on a terminal", "Main", true, false, 0, "60 "},
      {"messages, redirected", "Main", false, false, 0, " 59  60 \r\n"},
      {"no message: both cut after the pause", "Other", true, false, 0, ""},
      {"a refused write: reported, and the key awaited, after the hold", "Main", true, true, 255,
       " in module CORVWAIT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    FakePlatform platform;
    platform.setTerminals(c.terminal, c.terminal);
    platform.putFile("C.CFG",
                     testing::configurationBytes({"Main", "", "", "", "PLAIN.TXT", "COLOUR.TXT"}));
    platform.putFile("CORV.INX", testing::indexBytes(callers));
    platform.putFile("CORV.DAT", testing::messageBytes({{.board = c.board}}));
    platform.putFile("PLAIN.TXT", "last night\r\n");
    platform.putFile("COLOUR.TXT", "last night\r\n");
    if (c.refuseAWrite) platform.failCall(FakeCall::kWrite, "PLAIN.TXT", "Device I/O error", 2);
    platform.setCommandTail("C.CFG");
    int rewrites = 0;
    int unheld = 0;
    platform.onCall([&](const FakeCallMade& call) {
      if (call.call != FakeCall::kTruncate && call.call != FakeCall::kWrite &&
          call.call != FakeCall::kUnlock) {
        return;
      }
      ++rewrites;
      if (!platform.signalsHeld()) ++unheld;
    });
    EXPECT_EQ(runCorvwait(platform), c.status);
    EXPECT_GE(rewrites, 2);
    // A failure lets the signals go before the files are closed on its way out (what they
    // are then given is only ever a beginning of the bulletin).
    if (!c.refuseAWrite) {
      EXPECT_EQ(unheld, 0) << "each cut, write and unlock of a bulletin with the signals held";
    }
    EXPECT_FALSE(platform.signalsHeld());
    const auto& holds = platform.signalHolds();
    ASSERT_EQ(holds.size(), 1u) << "one hold, around both bulletins";
    EXPECT_TRUE(holds[0].ended);
    EXPECT_EQ(holds[0].outputAtEnd, holds[0].outputAtStart) << "nothing shown while held";
    EXPECT_NE(platform.output().find(c.shownAfter, holds[0].outputAtEnd), std::string::npos)
        << ::testing::PrintToString(platform.output().substr(holds[0].outputAtEnd));
    EXPECT_EQ(platform.keyWaits(), c.refuseAWrite ? 1 : 0);
  }
}

TEST(Driver, ReadFailureOfTheConfigurationIsReported) {
  FakePlatform platform;
  platform.putFile("C.CFG", "B\r\n");
  platform.failCall(FakeCall::kRead, "C.CFG", "Device I/O error");
  platform.setCommandTail("C.CFG");
  EXPECT_EQ(runCorvwait(platform), 255);
  EXPECT_EQ(platform.output(), "\r\nDevice I/O error in module CORVWAIT at address 1000:0020\r\n");
}

}  // namespace
}  // namespace corvwait

namespace corvwait {
namespace {

TEST(Driver, HelpAndVersionAloneArePrintedAndNothingElseHappens) {
  const struct {
    const char* tail;
    const char* starts;
  } cases[] = {{"--help", "Usage: corvwait CONFIGURATION-FILE\n"},
               {"--version", "corvwait " CORVWAIT_VERSION "\n"}};
  for (const auto& c : cases) {
    FakePlatform platform;
    platform.setTerminals(true, true);
    platform.setCommandTail(c.tail);
    EXPECT_EQ(runCorvwait(platform), 0);
    EXPECT_TRUE(platform.output().starts_with(c.starts)) << platform.output();
    EXPECT_FALSE(platform.screenHeld()) << "the screen is left alone";
    EXPECT_FALSE(platform.hasFile("CORV.INX"));
  }
  // With anything beside it, the word is part of a configuration path like any other.
  FakePlatform platform;
  platform.setCommandTail("--help me");
  EXPECT_EQ(runCorvwait(platform), 1);
  EXPECT_TRUE(platform.output().starts_with(" Config. File Name Missing"));
}

}  // namespace
}  // namespace corvwait

namespace corvwait {
namespace {

TEST(Driver, AFailureWithoutAMessageOfItsOwnIsUnprintable) {
  FakePlatform platform;
  platform.putFile("C.CFG", "Main\r\n");
  platform.setCommandTail("C.CFG");
  platform.onRead([](const std::string&) { throw std::runtime_error("not a run failure"); });
  EXPECT_EQ(runCorvwait(platform), 255);
  EXPECT_EQ(platform.output(), "\r\nUnprintable error in module CORVWAIT at address 1000:0020\r\n");
  EXPECT_EQ(platform.openFiles(), 0);
}

}  // namespace
}  // namespace corvwait

namespace corvwait {
namespace {

TEST(Driver, AFailuresNoteGoesToStandardErrorAfterTheScreenHasEnded) {
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "redirected");
    FakePlatform platform;
    platform.setTerminals(terminal, false);
    platform.putFile("C.CFG", "Main\r\n");
    platform.setCommandTail("C.CFG");
    platform.onRead([](const std::string&) {
      throw Failure(message::kDeviceIoError, "C.CFG: what the report cannot say");
    });
    EXPECT_EQ(runCorvwait(platform), 255);
    EXPECT_NE(platform.output().find("Device I/O error in module CORVWAIT at address 1000:0020"),
              std::string::npos);
    EXPECT_EQ(platform.errorOutput(), "corvwait: C.CFG: what the report cannot say\n");
    EXPECT_EQ(platform.outputBeforeErrors(), platform.output())
        << "standard output had its last byte, the screen its end, before the note";
  }
  // A run that ends normally in the door's folder writes nothing there.
  FakePlatform platform;
  platform.putFile("C.CFG", "B\r\n\r\n\r\n\r\nBLT.TXT\r\nnone\r\n");
  platform.putFile("CORV.INX", "");
  platform.putFile("CORV.DAT", "");
  platform.setCommandTail("C.CFG");
  EXPECT_EQ(runCorvwait(platform), 0);
  EXPECT_EQ(platform.errorOutput(), "");
}

}  // namespace
}  // namespace corvwait
