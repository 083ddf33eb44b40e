/*
 * Compares two notes word for word: the one on blanks around a bulletin's path and the one on
 * boards with waiting messages. The fake platform resolves relative names under /door, which is
 * why that folder appears in the expected texts. A change of wording in the notes has to be made
 * here too.
 */
#include "run/notes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_platform.h"

namespace corvwait {
namespace {

TEST(Notes, ABlankAtEitherEndOfABulletinLineIsNamedWhereItIs) {
  struct Case {
    const char* line;
    std::string note;  // After "line 6 of /door/C.CFG, the colour bulletin, reads ".
  };
  // The first two lines expect no note: a blank inside a name is not at either end. The last is
  // blank throughout, so it counts at both ends but is not compared with NONE.
  const std::vector<Case> cases = {
      {"BLT.TXT", ""},
      {"MY BLT.TXT", ""},
      {" BLT.TXT",
       "\" BLT.TXT\": the blank at its start is part of the path; the run writes \"/door/ "
       "BLT.TXT\""},
      {"blt.txt  ",
       "\"blt.txt  \": the blank at its end is part of the path; the run writes \"/door/BLT.TXT  "
       "\""},
      {" none ",
       "\" none \": the blanks at its start and end are part of the path, so it is not NONE; the "
       "run writes \"/door/ NONE \""},
      {"   ",
       "\"   \": the blanks at its start and end are part of the path; the run writes "
       "\"/door/   \""},
  };
  FakePlatform platform;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ConfigurationSlots slots;
    slots[5] = c.line;
    const std::string note = blankInPathNote(platform, "C.CFG", slots, Bulletin::kColour);
    // An empty expectation stands for no note at all, so the common beginning is not put before
    // it.
    EXPECT_EQ(note, c.note.empty() ? std::string()
                                   : "line 6 of /door/C.CFG, the colour bulletin, reads " + c.note);
  }
}

TEST(Notes, TheBoardsNoteNamesFiveAndCountsTheRest) {
  FakePlatform platform;
  std::vector<BoardCount> boards;
  // Five boards are exactly as many as the note names, the largest list without a "more".
  for (const char* name : {"Alpha", "Bravo", "Charlie", "Delta", "Echo"}) {
    boards.push_back({name, 1});
  }
  const std::string start =
      "no message waits for the board \"Main\" (line 1 of /door/C.CFG), but the message base "
      "holds waiting messages for ";
  const std::string end = "; line 1 must name the board as the door stores it";
  EXPECT_EQ(
      otherBoardsNote(platform, "C.CFG", "Main", boards),
      start + "\"Alpha\" (1), \"Bravo\" (1), \"Charlie\" (1), \"Delta\" (1), \"Echo\" (1)" + end)
      << "five: no \"more\"";
  // Added last but expected first, since its name begins with the wanted "Main"; Echo falls to
  // sixth place and is counted instead of named.
  boards.push_back({"Mainframe", 1});
  EXPECT_EQ(otherBoardsNote(platform, "C.CFG", "Main", boards),
            start +
                "\"Mainframe\" (1), \"Alpha\" (1), \"Bravo\" (1), \"Charlie\" (1), \"Delta\" (1) "
                "and 1 more" +
                end)
      << "six: the closest first, the last counted";
  // The byte 1B must come out as the four visible characters \x1B, not reach the terminal as it
  // is.
  EXPECT_EQ(otherBoardsNote(platform, "C.CFG", "Main", {{"Ctl\x1b[2J", 2}}),
            start + "\"Ctl\\x1B[2J\" (2)" + end)
      << "a board's bytes escaped as every note escapes them";
}

}  // namespace
}  // namespace corvwait
