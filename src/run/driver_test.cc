/*
 * Runs the whole program through runCorvwait against a fake platform and judges it from outside:
 * exit status, standard output and error, files left behind, key waits and pauses. Files, command
 * tail, failures and hooks must be set before that call, since it goes from start to end at once.
 * Hooks look at the platform during the run, which is how open files and held signals are checked
 * at the moment a bulletin is cut or written. The summary tests share putDoor for their message
 * base.
 */
#include "run/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "base/failure.h"
#include "support/fake_platform.h"
#include "support/message_base_builder.h"

namespace corvwait {
namespace {

const std::string kMissingBox =
    " Config. File Name Missing or Not Found \r\n Valid Command Line:  CORVWAIT CORVWAIT.CFG "
    "\a\a\a\r\n";
const std::string kNoBulletinBox = " BULLETIN NAME(S) NOT DEFINED IN CFG FILE \a\a\a\r\n";

TEST(Driver, MissingConfigurationShowsTheBox) {
  // A tail of blanks names no file and NOSUCH.CFG names one that is not there; both end in the
  // same box with status 1, not in a failure report.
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
  // The file's name ends in a blank, which must survive from the tail for the file to be found.
  // Both boxes give status 1, so the text decides: the box about bulletins can appear only once
  // this file has been read.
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
  // The report first ends the line in progress, hence the leading line end. The address tells
  // which step failed: 1000:0030 for interpreting the configuration, 1000:0020 when reading it
  // fails.
  EXPECT_EQ(platform.output(), "\r\nOverflow in module CORVWAIT at address 1000:0030\r\n");
  EXPECT_EQ(platform.keyWaits(), 0);
  EXPECT_EQ(platform.openFiles(), 0);
}

TEST(Driver, FailureKeyWaitOnlyWithTwoTerminals) {
  struct Case {
    bool output, input;
    int waits;
  };
  // The report waits for a key only if keyboard and output are both terminals; with either one
  // redirected, the prompt could not be seen or not be answered.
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
    // Open files are counted inside the hook, as a count after the run would say nothing about the
    // moment of rewriting. Keeping the maximum means that a single call with the message base
    // still open pushes it above the two bulletins.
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
    // Unlocks are watched along with cuts and writes, as the hold must last until a bulletin is
    // released. rewrites therefore counts watched calls, not bulletins, and shows that the hook
    // was reached at all.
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
    // This has to stop the test when it fails, because the checks below read holds[0].
    ASSERT_EQ(holds.size(), 1u) << "one hold, around both bulletins";
    EXPECT_TRUE(holds[0].ended);
    EXPECT_EQ(holds[0].outputAtEnd, holds[0].outputAtStart) << "nothing shown while held";
    // outputAtEnd serves as an offset into the output, so the search starts where the hold ended
    // and text shown earlier cannot satisfy it.
    EXPECT_NE(platform.output().find(c.shownAfter, holds[0].outputAtEnd), std::string::npos)
        << ::testing::PrintToString(platform.output().substr(holds[0].outputAtEnd));
    EXPECT_EQ(platform.keyWaits(), c.refuseAWrite ? 1 : 0);
  }
}

TEST(Driver, ReadFailureOfTheConfigurationIsReported) {
  FakePlatform platform;
  platform.putFile("C.CFG", "B\r\n");
  // The file exists and opens, so this is a failure with status 255 rather than the missing file
  // box with status 1.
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
               {"-h", "Usage: corvwait CONFIGURATION-FILE\n"},
               {"-?", "Usage: corvwait CONFIGURATION-FILE\n"},
               {"/?", "Usage: corvwait CONFIGURATION-FILE\n"},
               {"--version", "corvwait " CORVWAIT_VERSION "\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    FakePlatform platform;
    platform.setTerminals(true, true);
    platform.setCommandTail(c.tail);
    EXPECT_EQ(runCorvwait(platform), 0);
    EXPECT_TRUE(platform.output().starts_with(c.starts)) << platform.output();
    EXPECT_FALSE(platform.screenHeld()) << "the screen is left alone";
    EXPECT_FALSE(platform.hasFile("CORV.INX"));
    EXPECT_EQ(platform.errorOutput(), "");
  }
}

TEST(Driver, TheHelpNamesEveryOptionAndExitStatus) {
  FakePlatform platform;
  platform.setCommandTail("--help");
  EXPECT_EQ(runCorvwait(platform), 0);
  const std::string& help = platform.output();
  // The exit statuses are sought with a blank on both sides, so that 2 is not found inside 255.
  for (const char* text :
       {"--summary CONFIGURATION-FILE", "--check CONFIGURATION-FILE", "--version", "-h", "-?", "/?",
        " 0 ", " 1 ", " 255 ", " 2 ", "corvwait-nightly"}) {
    EXPECT_NE(help.find(text), std::string::npos) << text;
  }
  // The help goes straight to writeOutput with plain line feeds, while the boxes and reports end
  // their lines with CR LF.
  EXPECT_EQ(help.find('\r'), std::string::npos);
}

TEST(Driver, AWrongCommandLineIsOneLineOnStandardErrorWithoutTheBox) {
  // --help counts only as the whole tail, so "--help me" falls through to the unknown options and
  // is named up to its first blank. --checks begins with --check, but an s follows instead of a
  // blank, so it is not taken for --check with a path. The escape byte must come out as the
  // visible text \x1B, which a terminal does not act on.
  const struct {
    const char* tail;
    const char* error;
  } cases[] = {
      {"-c X", "corvwait: unknown option -c; corvwait --help lists them\n"},
      {"--help me", "corvwait: unknown option --help; corvwait --help lists them\n"},
      {"--checks c.cfg", "corvwait: unknown option --checks; corvwait --help lists them\n"},
      {"-\x1b[2J", "corvwait: unknown option -\\x1B[2J; corvwait --help lists them\n"},
      {"--check",
       "corvwait: --check needs a configuration file; corvwait --help lists the "
       "options\n"},
      {"--check  ",
       "corvwait: --check needs a configuration file; corvwait --help lists the "
       "options\n"},
      {"--summary",
       "corvwait: --summary needs a configuration file; corvwait --help lists the "
       "options\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    FakePlatform platform;
    platform.setTerminals(true, true);
    // A usable configuration is in place, so a run started by mistake could get far enough to
    // leave a file for the last checks to find.
    platform.putFile("C.CFG", "Main\r\n\r\n\r\n\r\nBLT.TXT\r\nnone\r\n");
    platform.setCommandTail(c.tail);
    EXPECT_EQ(runCorvwait(platform), 2);
    EXPECT_EQ(platform.errorOutput(), c.error);
    EXPECT_EQ(platform.output().find("\x1b[2J"), std::string::npos) << "the screen is left alone";
    EXPECT_EQ(platform.output().find("Config."), std::string::npos) << "no box";
    EXPECT_FALSE(platform.screenHeld());
    EXPECT_FALSE(platform.hasFile("CORV.INX"));
    EXPECT_FALSE(platform.hasFile("BLT.TXT"));
  }
}

}  // namespace
}  // namespace corvwait

namespace corvwait {
namespace {

TEST(Driver, AFailureWithoutAMessageOfItsOwnIsUnprintable) {
  FakePlatform platform;
  platform.putFile("C.CFG", "Main\r\n");
  platform.setCommandTail("C.CFG");
  // This exception is neither a Failure nor std::bad_alloc, so it reaches the last handler, which
  // drops its text and takes the address from currentStep().
  platform.onRead([](const std::string&) { throw std::runtime_error("not a run failure"); });
  EXPECT_EQ(runCorvwait(platform), 255);
  EXPECT_EQ(platform.output(), "\r\nUnprintable error in module CORVWAIT at address 1000:0020\r\n");
  EXPECT_EQ(platform.errorOutput(),
            "corvwait: a fault inside corvwait that carries no message of its own: please report "
            "it, with the address\n");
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
      // The throw names no step, yet the report must carry the address of the reading step. The
      // second argument is the note, which stays out of the report and goes to standard error.
      throw Failure(message::kDeviceIoError, "C.CFG: what the report cannot say");
    });
    EXPECT_EQ(runCorvwait(platform), 255);
    EXPECT_NE(platform.output().find("Device I/O error in module CORVWAIT at address 1000:0020"),
              std::string::npos);
    EXPECT_EQ(platform.errorOutput(), "corvwait: C.CFG: what the report cannot say\n");
    // This holds only if notes are written after console.finish(); one written inside the handler
    // would come before the end of the output.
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

namespace corvwait {
namespace {

/// A door whose base holds `waiting` messages on board MAIN for `callers` names, or none.
void putDoor(FakePlatform& platform, int callers, int waiting) {
  std::vector<testing::IndexEntry> index;
  for (int i = 0; i < waiting; ++i) {
    // Names repeat in turn: 2 callers and 3 messages give Caller 0, Caller 1, Caller 0. The lower
    // bound of 1 keeps the remainder defined when callers is 0. With fewer messages than callers,
    // only as many names appear as there are messages.
    index.push_back({1, "Caller " + std::to_string(i % std::max(callers, 1)), "", 0});
  }
  platform.putFile("CORV.INX", testing::indexBytes(index));
  // One stored message serves for every count, as the index entries are what is counted: the
  // largest case reports 1,400 with this single message. MAIN also has to match the configured
  // Main, so the comparison of board names ignores case.
  platform.putFile("CORV.DAT", testing::messageBytes({{.board = "MAIN"}}));
  platform.putFile("C.CFG", "Main\r\n\r\n\r\n\r\nBLT.TXT\r\nCLR.TXT\r\n");
}

TEST(DriverSummary, ARunThatWritesIsOneLineWithItsFiguresAndTheBulletinsAsAnyRun) {
  struct Case {
    int callers, waiting;
    bool terminal;
    std::string found;
  };
  for (const Case& c :
       std::vector<Case>{{2, 3, false, "3 messages waiting for 2 callers"},
                         {1, 1, true, "1 message waiting for 1 caller"},
                         {700, 1400, false, "1,400 messages waiting for 700 callers"}}) {
    SCOPED_TRACE(c.found);
    // The same door is first run without --summary, and its bulletins are the reference for the
    // bytes compared below.
    FakePlatform plain;
    putDoor(plain, c.callers, c.waiting);
    plain.setCommandTail("C.CFG");
    ASSERT_EQ(runCorvwait(plain), 0);

    FakePlatform platform;
    platform.setTerminals(c.terminal, c.terminal);
    putDoor(platform, c.callers, c.waiting);
    platform.setCommandTail("--summary C.CFG");
    EXPECT_EQ(runCorvwait(platform), 0);
    // Groups the digits as the summary line does, 12345 becoming 12,345. It puts in one comma, so
    // it holds for bulletins under 1,000,000 bytes.
    const auto size = [&](const char* file) {
      const std::size_t bytes = platform.fileBytes(file).size();
      const std::string text = std::to_string(bytes);
      if (bytes < 1000) return text;
      std::string grouped = text.substr(0, text.size() - 3);
      grouped.push_back(',');
      return grouped.append(text, text.size() - 3);
    };
    // Paths are shown in full although the configuration names bare files, and the board is
    // spelled as configured. The line must be the whole output, which rules out screen text around
    // it.
    EXPECT_EQ(platform.output(), "Main: " + c.found + "; wrote /door/BLT.TXT (" + size("BLT.TXT") +
                                     " bytes), /door/CLR.TXT (" + size("CLR.TXT") + " bytes)\n");
    EXPECT_EQ(platform.fileBytes("BLT.TXT"), plain.fileBytes("BLT.TXT"));
    EXPECT_EQ(platform.fileBytes("CLR.TXT"), plain.fileBytes("CLR.TXT"));
    EXPECT_FALSE(platform.screenHeld());
    EXPECT_EQ(platform.errorOutput(), "");
  }
}

TEST(DriverSummary, BoxesAndFailuresAreTheirTextOnOneLineAndNoKeyIsAsked) {
  struct Case {
    const char* why;
    void (*arrange)(FakePlatform&);
    int status;
    std::string line;
  };
  // The expected lines are the usual boxes and reports with the bells dropped and each run of
  // blanks and line ends made one blank, so the missing file box loses its line break and the
  // double blank after the colon.
  for (const Case& c : std::vector<Case>{
           {"no configuration", [](FakePlatform&) {}, 1,
            "Config. File Name Missing or Not Found Valid Command Line: CORVWAIT CORVWAIT.CFG\n"},
           {"no bulletin",
            [](FakePlatform& p) { p.putFile("C.CFG", "Main\r\n\r\n\r\n\r\nnone\r\nnone\r\n"); }, 1,
            "BULLETIN NAME(S) NOT DEFINED IN CFG FILE\n"},
           {"a bulletin locked by another process",
            [](FakePlatform& p) {
              putDoor(p, 1, 1);
              p.holdLock("BLT.TXT");
            },
            255, "Permission denied in module CORVWAIT at address 3000:0020\n"},
           {"a read failure during the scan, after the banner",
            [](FakePlatform& p) {
              putDoor(p, 1, 1);
              p.failCall(FakeCall::kRead, "CORV.INX", "Device I/O error");
            },
            255, "Device I/O error in module CORVWAIT at address 2000:0040\n"},
           {"no message waiting",
            [](FakePlatform& p) {
              putDoor(p, 0, 0);
              // Replaces the configuration from putDoor, which names two bulletins, so that a
              // single file stands in the expected line.
              p.putFile("C.CFG", "Main\r\n\r\n\r\n\r\nBLT.TXT\r\nnone\r\n");
            },
            0, "Main: NO MESSAGES FOUND; wrote /door/BLT.TXT (0 bytes)\n"},
       }) {
    for (const bool terminal : {false, true}) {
      SCOPED_TRACE(std::string(c.why) + (terminal ? ", on a terminal" : ""));
      FakePlatform platform;
      platform.setTerminals(terminal, terminal);
      c.arrange(platform);
      platform.setCommandTail("--summary C.CFG");
      EXPECT_EQ(runCorvwait(platform), c.status);
      EXPECT_EQ(platform.output(), c.line);
      // Two terminals alone would make a failure report ask for a key; in a summary run the
      // console gathers its text, and reportFailure then skips the question.
      EXPECT_EQ(platform.keyWaits(), 0);
      EXPECT_TRUE(platform.pauses().empty()) << "no pause looks for a key";
      EXPECT_FALSE(platform.screenHeld());
      if (c.status == 0) {
        // The one case here with status 0 is the door without messages, which still pauses before
        // it cuts the bulletin.
        EXPECT_EQ(platform.plainPauses(), std::vector<int>{2});
      }
    }
  }
}

}  // namespace
}  // namespace corvwait
