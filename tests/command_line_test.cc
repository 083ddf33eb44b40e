// The program run for real in a scratch folder: finding and refusing a configuration.
#include <gtest/gtest.h>

#include "support/scratch.h"

namespace corvwait::testing {
namespace {

// Tests compare the whole output with this text, so the blanks at both ends of the lines and the
// three bells count.
const std::string kMissingBox =
    " Config. File Name Missing or Not Found \r\n Valid Command Line:  CORVWAIT CORVWAIT.CFG "
    "\a\a\a\r\n";
const std::string kNoBulletinBox = " BULLETIN NAME(S) NOT DEFINED IN CFG FILE \a\a\a\r\n";

TEST(CommandLine, MissingConfigurationBox) {
  struct Case {
    const char* why;
    std::vector<std::string> arguments;
  };
  for (const Case& c : std::vector<Case>{{"no argument", {}},
                                         {"a folder", {"sub"}},
                                         {"a folder with a separator", {"sub/"}},
                                         {"a missing file", {"nosuch.cfg"}},
                                         {"a missing folder on the way", {"gone/x.cfg"}}}) {
    SCOPED_TRACE(c.why);
    ScratchFolder scratch;
    // Made for every case: it gives the folder cases something that exists but is no file, and the
    // listing below must then show it alone.
    scratch.makeFolder("sub");
    const RunResult result = scratch.run(c.arguments);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.output, kMissingBox);
    EXPECT_EQ(scratch.list(), std::vector<std::string>{"sub"}) << "no file is created";
  }
}

TEST(CommandLine, OnlyBlanksBeforeThePathArePassedOver) {
  // The configuration exists and names no bulletin, so the no-bulletin box shows that it was
  // found; a tab is part of the path, which then names nothing.
  struct Case {
    const char* why;
    std::vector<std::string> arguments;
    std::string output;
  };
  // Arguments are joined with a blank before leading blanks are skipped. So " " and "corvwait.cfg"
  // still lead to the file, while "\t" and "corvwait.cfg" give a path that starts with the tab,
  // where the skipping stops.
  for (const Case& c : std::vector<Case>{
           {"blanks", {"  corvwait.cfg"}, kNoBulletinBox},
           {"a blank argument", {" ", "corvwait.cfg"}, kNoBulletinBox},
           {"a tab", {"\tcorvwait.cfg"}, kMissingBox},
           {"a tab argument", {"\t", "corvwait.cfg"}, kMissingBox},
           {"a blank and a tab", {" \tcorvwait.cfg"}, kMissingBox},
       }) {
    SCOPED_TRACE(c.why);
    ScratchFolder scratch;
    scratch.write("corvwait.cfg", "Main\r\n\r\n\r\n\r\nnone\r\nnone\r\n");
    const RunResult result = scratch.run(c.arguments);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(scratch.list(), std::vector<std::string>{"corvwait.cfg"}) << "no file is created";
  }
}

TEST(CommandLine, NoBulletinBoxForNoneInAnyCase) {
  for (const char* lines : {"NONE\r\nNONE", "none\r\nNone", "nOnE\r\nnone"}) {
    ScratchFolder scratch;
    scratch.write("corvwait.cfg", std::string("Main\r\n\r\n\r\n\r\n") + lines + "\r\n");
    const RunResult result = scratch.run({"corvwait.cfg"});
    EXPECT_EQ(result.exitStatus, 1) << lines;
    EXPECT_EQ(result.output, kNoBulletinBox) << lines;
    EXPECT_EQ(scratch.list(), std::vector<std::string>{"corvwait.cfg"});
  }
}

TEST(CommandLine, OverflowOnLineEightIsAFailureReport) {
  ScratchFolder scratch;
  scratch.write("C.CFG", "Main\r\n\r\n\r\n\r\nBLT.TXT\r\nNONE\r\nN\r\n40000\r\n");
  const RunResult result = scratch.run({"C.CFG"});
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(result.output, "\r\nOverflow in module CORVWAIT at address 1000:0030\r\n");
}

// The path is upper-cased before the file is looked for, so all three arguments become
// CORVWAIT.CFG and the lookup has to match the lower-case name on disk. The no-bulletin box proves
// that the file was found and read.
TEST(CommandLine, LowerCaseNameOnDiskIsFoundInEitherCase) {
  for (const char* argument : {"corvwait.cfg", "CORVWAIT.CFG", "CorvWait.Cfg"}) {
    ScratchFolder scratch;
    scratch.write("corvwait.cfg", "Main\r\n\r\n\r\n\r\nnone\r\nnone\r\n");
    const RunResult result = scratch.run({argument});
    EXPECT_EQ(result.output, kNoBulletinBox) << argument;
  }
}

// "my" and "board.cfg" become "MY BOARD.CFG", with one blank between them, so a name with a blank
// needs no quotes.
TEST(CommandLine, ArgumentsJoinIntoOnePath) {
  ScratchFolder scratch;
  scratch.write("MY BOARD.CFG", "Main\r\n\r\n\r\n\r\nnone\r\nnone\r\n");
  EXPECT_EQ(scratch.run({"my", "board.cfg"}).output, kNoBulletinBox);
}

// The pattern matches MAIN.CFG, so the missing-file box with its status 1 does not appear. The
// match is not put in the pattern's place, though: opening fails and the run ends with 255.
TEST(CommandLine, WildcardFindsTheFileButCannotOpenIt) {
  ScratchFolder scratch;
  scratch.write("MAIN.CFG", "Main\r\n\r\n\r\n\r\nnone\r\nnone\r\n");
  const RunResult result = scratch.run({"*.cfg"});
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(result.output, "\r\nBad file name in module CORVWAIT at address 1000:0020\r\n");
}

TEST(CommandLine, OptionsAreNeverTakenForAConfigurationPath) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    bool helpShown;
  };
  // The three help forms end with 0; the rest are usage errors and end with 2. The "-c" row shows
  // that an existing file after an unknown option does not rescue the command, and "--check" alone
  // lacks its path.
  for (const Case& c : std::vector<Case>{{{"-h"}, 0, true},
                                         {{"-?"}, 0, true},
                                         {{"/?"}, 0, true},
                                         {{"-c", "corvwait.cfg"}, 2, false},
                                         {{"--check"}, 2, false},
                                         {{"--summary"}, 2, false}}) {
    SCOPED_TRACE(c.arguments.front());
    ScratchFolder scratch;
    // Names a bulletin, so a run that took this file up by mistake could leave BLT.TXT behind and
    // fail the listing below.
    scratch.write("corvwait.cfg", "Main\r\n\r\n\r\n\r\nBLT.TXT\r\nnone\r\n");
    const RunResult result = scratch.run(c.arguments);
    EXPECT_EQ(result.exitStatus, c.status);
    // Comparing the two truth values tests both directions: help rows must open with the usage
    // text, and the others must not.
    EXPECT_EQ(result.output.starts_with("Usage: corvwait"), c.helpShown) << result.output;
    // The missing-file box here would mean that the option had been looked up as a file name.
    EXPECT_EQ(result.output.find("Config. File Name"), std::string::npos) << "no box";
    EXPECT_EQ(scratch.list(), std::vector<std::string>{"corvwait.cfg"}) << "no file is created";
  }
}

}  // namespace
}  // namespace corvwait::testing
