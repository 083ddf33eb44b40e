/*
 * Checks the path functions that work on text alone, so no test here touches the disk; entry lists
 * are passed in by hand.
 */
#include "platform/posix_paths.h"

#include <gtest/gtest.h>

namespace corvwait {
namespace {

TEST(PosixPaths, SplitTakesBothSeparators) {
  // Unescaped, the path is \BBS/gen\\BLT.TXT: the doubled separator must not yield an empty
  // component.
  const PathParts parts = splitPath("\\BBS/gen\\\\BLT.TXT");
  EXPECT_TRUE(parts.absolute);
  EXPECT_FALSE(parts.trailingSeparator);
  EXPECT_EQ(parts.components, (std::vector<std::string>{"BBS", "gen", "BLT.TXT"}));
  EXPECT_TRUE(splitPath("OUT\\").trailingSeparator);
  EXPECT_FALSE(splitPath("OUT").absolute);
}

TEST(PosixPaths, ExactEntryWinsThenFirstInByteOrder) {
  const std::vector<std::string> entries = {"corv.inx", "Corv.Inx", "CORV.INX", "other"};
  // The exact name wins although "corv.inx" stands earlier in the list.
  EXPECT_EQ(chooseEntry("CORV.INX", entries), "CORV.INX");
  // Nothing equals this spelling, so byte order decides: upper-case letters sort before lower-case
  // ones, which puts "CORV.INX" first.
  EXPECT_EQ(chooseEntry("corv.INX", entries), "CORV.INX");
  EXPECT_EQ(chooseEntry("CORV.INX", {"corv.inx", "Corv.Inx"}), "Corv.Inx");
  EXPECT_EQ(chooseEntry("MISSING", entries), std::nullopt);
  // Only a to z fold: bytes above 127 must agree exactly.
  EXPECT_EQ(chooseEntry("\xC9T\xC9", {"\xE9t\xE9"}), std::nullopt);
}

TEST(PosixPaths, WildcardsIgnoreCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // The four "?" stand for "wait"; with three, the dot of the pattern would have to match the "t",
  // and no "*" is there to give way.
  for (const Case& c : std::vector<Case>{{"*.CFG", "corvwait.cfg", true},
                                         {"CORV????.CFG", "corvwait.cfg", true},
                                         {"CORV???.CFG", "corvwait.cfg", false},
                                         {"*", "anything", true},
                                         {"*WAIT*", "corvwait.cfg", true},
                                         {"*.TXT", "corvwait.cfg", false},
                                         {"A*B*C", "aXbYc", true},
                                         {"A*B*C", "aXbY", false}}) {
    EXPECT_EQ(matchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
}

TEST(PosixPaths, NewEntriesAreUpperCase) { EXPECT_EQ(newEntryName("blt.txt"), "BLT.TXT"); }

TEST(PosixPaths, FolderOf) {
  EXPECT_EQ(folderOf("BLT.TXT"), ".");
  // The three calls cover a path without a slash, one with a slash inside, and one whose sole
  // slash is the root.
  EXPECT_EQ(folderOf("out/BLT.TXT"), "out");
  EXPECT_EQ(folderOf("/BLT.TXT"), "/");
}

}  // namespace
}  // namespace corvwait
