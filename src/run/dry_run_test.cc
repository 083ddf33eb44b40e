/*
 * Drives the whole program against an in-memory door's folder and checks that the dry run reports
 * what a run would meet while leaving the folder as it was. The constants hold the sections of a
 * good report, in the order the report writes them, so a case joins the sections it leaves alone
 * and spells out the ones it changes. One test walks a table of setups and compares output, exit
 * status and side effects; another makes single system calls fail; the last settles which command
 * tails ask for the dry run. A new scene is built for each case, so no change carries over.
 */
#include "run/dry_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "run/driver.h"
#include "support/fake_platform.h"
#include "support/message_base_builder.h"

namespace corvwait {
namespace {

using testing::configurationBytes;
using testing::indexBytes;
using testing::messageBytes;

// The entries that give no message number count for message record 1, so Ann, Bob and ann wait on
// MAIN and Cy on OTHER. "Ann" and "ann" are one caller, which is why the report expects three
// waiting messages but two callers.
const std::string kIndex = indexBytes({{.logonName = "Ann"},
                                       {.logonName = "Bob"},
                                       {.logonName = "ann"},
                                       {.messageNumber = 2, .logonName = "Cy"}});
// Message records are numbered from 1 in this order: MAIN is record 1 and OTHER is record 2. The
// index entries refer to these numbers, so swapping the boards changes the expected counts.
const std::string kMessages = messageBytes({{.board = "MAIN"}, {.board = "OTHER"}});

/// A door's folder in memory with a base of three waiting messages for two callers.
struct Scene {
  FakePlatform platform;
  Scene() {
    platform.putFile("C.CFG", configurationBytes({"Main", "", "", "", "PLAIN.TXT", "out/colour.txt",
                                                  "Y", "20", "1", "N"}));
    platform.putFile("CORV.INX", kIndex);
    platform.putFile("CORV.DAT", kMessages);
    // Existing content lets the tests notice a bulletin that was emptied, which an empty file
    // would hide.
    platform.putFile("PLAIN.TXT", "old");
    // The folder exists but COLOUR.TXT does not, so the good report has one bulletin that is there
    // and one that a run would create.
    platform.putFolder("OUT");
    // The path is in lower case while the file was put as C.CFG; the report is expected to name it
    // "/door/C.CFG".
    platform.setCommandTail("--check c.cfg");
  }
};

// The last table case cuts this text at "board name" and puts a problem in front of the rest, so
// that line must stay after the line ends and its words must not appear earlier.
const std::string kSettings =
    "configuration: \"/door/C.CFG\"\n"
    "configuration found: yes\n"
    "byte-order mark: no\n"
    "line ends: CR LF\n"
    "board name: \"Main\"\n"
    "colour codes: @X\n"
    "page length: 20\n"
    "name selector: logon name\n"
    "clear screen code: none\n";
// The two board counts add up to the four index records, because the dry run counts every board;
// the waiting messages are those of the selected board alone, three here.
const std::string kMessageBase =
    "message base folder: \"/door\"\n"
    "CORV.INX: present\n"
    "CORV.DAT: present\n"
    "index records: 4\n"
    "waiting messages: 3\n"
    "callers listed: 2\n"
    "board in base: \"MAIN\": 3\n"
    "board in base: \"OTHER\": 1\n"
    "board line 1 selects: \"MAIN\"\n";
const std::string kPlainThere =
    "plain bulletin: \"/door/PLAIN.TXT\"\n"
    "plain bulletin exists: yes\n"
    "plain bulletin writable: yes\n"
    "plain bulletin locked: no\n";
const std::string kColourNew =
    "colour bulletin: \"/door/OUT/COLOUR.TXT\"\n"
    "colour bulletin exists: no (a run would create it)\n"
    "colour bulletin writable: yes\n"
    "colour bulletin locked: no\n";

// One setup and the complete report it must give. The arrange step runs on a finished Scene, so it
// needs to state only what differs from the good folder. The status is the worst outcome met: 0
// for a run that would write, 1 for one that would show a box, 2 for one that would fail or lacks
// a base file.
struct Case {
  const char* why;
  std::function<void(FakePlatform&)> arrange;
  std::string output;
  int status;
};

TEST(DryRun, TellsWhatARunWouldDoAndWritesNothing) {
  const std::vector<Case> cases = {
      {"everything in place", [](FakePlatform&) {},
       kSettings + kMessageBase + kPlainThere + kColourNew, 0},
      {"no configuration", [](FakePlatform& p) { p.setCommandTail("--check gone.cfg"); },
       "configuration: \"/door/GONE.CFG\"\n"
       "configuration found: no\n"
       "problem: cannot find the configuration file /door/GONE.CFG: no file GONE.CFG in /door\n",
       1},
      {"no bulletin named",
       [](FakePlatform& p) {
         p.putFile("C.CFG", "\xEF\xBB\xBFMain\r\nx\ny\r\n\r\n\r\nNONE\r\nnone\r\n");
       },
       "configuration: \"/door/C.CFG\"\n"
       "configuration found: yes\n"
       "byte-order mark: yes, skipped\n"
       "line ends: LF alone (they must be CR LF)\n"
       "problem: /door/C.CFG has lines that end in a line feed alone; its lines must end in CR "
       "LF: convert it with  sed -i 's/\\r*$/\\r/' /door/C.CFG  (or unix2dos)\n"
       "board name: \"Main\"\n"
       "plain bulletin: NONE\n"
       "colour bulletin: NONE\n"
       "problem: /door/C.CFG names no bulletin: line 5 reads \"NONE\" and line 6 reads \"none\"; "
       "give a bulletin's path on either line\n",
       1},
      {"a page length past 16 bits",
       [](FakePlatform& p) {
         // 99999 does not fit in 16 bits, so interpreting fails after the lines were read. The
         // report then shows the board line as it was read, and neither the base nor the bulletins
         // are reached.
         p.putFile("C.CFG",
                   configurationBytes({"Main", "", "", "", "P.TXT", "NONE", "N", "99999"}));
       },
       "configuration: \"/door/C.CFG\"\n"
       "configuration found: yes\n"
       "byte-order mark: no\n"
       "line ends: CR LF\n"
       "board name: \"Main\"\n"
       "problem: Overflow in module CORVWAIT at address 1000:0030: line 8 of /door/C.CFG reads "
       "\"99999\": the page length is a number of lines from 1 to 25; a number outside -32768 to "
       "32767 ends the run\n",
       2},
      {"no message base here",
       [](FakePlatform& p) {
         // A missing file is a problem of its own even though a run would create it, hence two
         // problems and status 2. No record or board counts are expected, since they would
         // describe a base that is not there, but the bulletins are still looked at.
         p.removeFile("CORV.INX");
         p.removeFile("CORV.DAT");
       },
       kSettings +
           "message base folder: \"/door\"\n"
           "CORV.INX: missing\n"
           "problem: no CORV.INX in /door: a run here would create an empty one and empty the "
           "bulletins; corvwait must run in the door's folder, where CORV.INX and CORV.DAT are\n"
           "CORV.DAT: missing\n"
           "problem: no CORV.DAT in /door: a run here would create an empty one and empty the "
           "bulletins; corvwait must run in the door's folder, where CORV.INX and CORV.DAT are\n" +
           kPlainThere + kColourNew,
       2},
      {"a bad record number in the base",
       [](FakePlatform& p) {
         // The record count is told before the scan fails on record 0, so "index records: 1"
         // appears while the waiting, caller and board lines do not.
         p.rewriteFile("CORV.INX", indexBytes({{.messageNumber = 0, .logonName = "Ann"}}));
       },
       kSettings +
           "message base folder: \"/door\"\n"
           "CORV.INX: present\n"
           "CORV.DAT: present\n"
           "index records: 1\n"
           "problem: Bad record number in module CORVWAIT at address 2000:0050: index record 1 "
           "of /door/CORV.INX names message record 0, and the records of CORV.DAT are numbered "
           "from 1: the index is damaged\n" +
           kPlainThere + kColourNew,
       2},
      {"a plain bulletin locked by another process, a colour one in a missing folder",
       [](FakePlatform& p) {
         // The two bulletins fail at different steps. The plain one opens and fails at its lock,
         // so it is writable but locked; the colour one fails at opening, and with its folder
         // missing the look never learns whether the file exists, so no "exists" line is written.
         p.holdLock("PLAIN.TXT");
         p.putFile("C.CFG", configurationBytes({"Main", "", "", "", "PLAIN.TXT", "gone/c.txt", "Y",
                                                "20", "1", "N"}));
       },
       kSettings + kMessageBase +
           "plain bulletin: \"/door/PLAIN.TXT\"\n"
           "plain bulletin exists: yes\n"
           "plain bulletin writable: yes\n"
           "plain bulletin locked: by another process\n"
           "problem: Permission denied in module CORVWAIT at address 3000:0020: cannot lock "
           "/door/PLAIN.TXT: locked by another process\n"
           "colour bulletin: \"/door/GONE/C.TXT\"\n"
           "colour bulletin writable: no\n"
           "problem: Path not found in module CORVWAIT at address 3000:0030: cannot create "
           "/door/GONE/C.TXT: there is no folder /door/gone\n",
       2},
      {"a board name that is the beginning of the door's, a page length outside 1 to 25, and "
       "a colour bulletin of NONE and a blank",
       [](FakePlatform& p) {
         // Three near misses at once: "Night Owl" is only the beginning of a board's name, 30 is
         // replaced by 23, and "NONE " with its blank is a path. These give notes, not problems,
         // so the status stays 0.
         p.putFile("C.CFG", configurationBytes({"Night Owl", "", "", "", "PLAIN.TXT", "NONE ", "Y",
                                                "30", "1", "N"}));
         // One entry for Main and two for Night Owl BBS. No board matches exactly, so no messages
         // wait, yet Night Owl BBS is listed first as the closest name although its record comes
         // second.
         p.rewriteFile("CORV.INX", indexBytes({{.messageNumber = 1, .logonName = "Ann"},
                                               {.messageNumber = 2, .logonName = "Bob"},
                                               {.messageNumber = 2, .logonName = "Cy"}}));
         p.rewriteFile("CORV.DAT", messageBytes({{.board = "Main"}, {.board = "Night Owl BBS"}}));
       },
       "configuration: \"/door/C.CFG\"\n"
       "configuration found: yes\n"
       "byte-order mark: no\n"
       "line ends: CR LF\n"
       "board name: \"Night Owl\"\n"
       "colour codes: @X\n"
       "page length: 23\n"
       "note: line 8 of /door/C.CFG reads \"30\": the page length is a number of lines from 1 to "
       "25, so the run uses 23\n"
       "note: line 6 of /door/C.CFG, the colour bulletin, reads \"NONE \": the blank at its end "
       "is part of the path, so it is not NONE; the run writes \"/door/NONE \"\n"
       "name selector: logon name\n"
       "clear screen code: none\n"
       "message base folder: \"/door\"\n"
       "CORV.INX: present\n"
       "CORV.DAT: present\n"
       "index records: 3\n"
       "waiting messages: 0\n"
       "callers listed: 0\n"
       "board in base: \"Night Owl BBS\": 2\n"
       "board in base: \"Main\": 1\n"
       "board line 1 selects: none of the boards in the base\n" +
           kPlainThere +
           "colour bulletin: \"/door/NONE \"\n"
           "colour bulletin exists: no (a run would create it)\n"
           "colour bulletin writable: yes\n"
           "colour bulletin locked: no\n",
       0},
      {"an empty bulletin line, and the colour bulletin the message file",
       [](FakePlatform& p) {
         // The empty path is refused before any look, so there is no "exists" line for it. The
         // colour path is the message file the run has open, so it exists but cannot be written.
         p.putFile("C.CFG",
                   configurationBytes({"Main", "", "", "", "", "corv.dat", "Y", "20", "1", "N"}));
       },
       kSettings + kMessageBase +
           "plain bulletin: \"\"\n"
           "plain bulletin writable: no\n"
           "problem: Bad file name or number in module CORVWAIT at address 3000:0010: the file "
           "name (line 5 of /door/C.CFG, the plain bulletin) is empty: give the file's path, or "
           "NONE where a bulletin is not wanted\n"
           "colour bulletin: \"/door/CORV.DAT\"\n"
           "colour bulletin exists: yes\n"
           "colour bulletin writable: no\n"
           "problem: File already open in module CORVWAIT at address 3000:0030: cannot write "
           "/door/CORV.DAT: it is a file the run already holds (CORV.INX, CORV.DAT, the "
           "configuration, the plain bulletin, or standard input, output or error)\n",
       2},
      {"the plain bulletin the index, in lower case",
       [](FakePlatform& p) {
         // Lower case must not hide that this is the index the run already holds; otherwise a run
         // would write a bulletin over its own base.
         p.putFile("C.CFG", configurationBytes(
                                {"Main", "", "", "", "corv.inx", "NONE", "Y", "20", "1", "N"}));
       },
       kSettings + kMessageBase +
           "plain bulletin: \"/door/CORV.INX\"\n"
           "plain bulletin exists: yes\n"
           "plain bulletin writable: no\n"
           "problem: File already open in module CORVWAIT at address 3000:0010: cannot write "
           "/door/CORV.INX: it is a file the run already holds (CORV.INX, CORV.DAT, the "
           "configuration, the plain bulletin, or standard input, output or error)\n"
           "colour bulletin: NONE\n",
       2},
      {"the colour bulletin the plain one by another spelling",
       [](FakePlatform& p) {
         // The plain bulletin is opened first and still held when the colour one is opened, so the
         // second path is refused as the same file despite the "./" and the lower case. The plain
         // section stays that of a good run.
         p.putFile("C.CFG", configurationBytes({"Main", "", "", "", "PLAIN.TXT", "./plain.txt", "Y",
                                                "20", "1", "N"}));
       },
       kSettings + kMessageBase + kPlainThere +
           "colour bulletin: \"/door/PLAIN.TXT\"\n"
           "colour bulletin exists: yes\n"
           "colour bulletin writable: no\n"
           "problem: File already open in module CORVWAIT at address 3000:0030: cannot write "
           "/door/PLAIN.TXT: it is a file the run already holds (CORV.INX, CORV.DAT, the "
           "configuration, the plain bulletin, or standard input, output or error)\n",
       2},
      {"ten lines in CR LF and an eleventh in LF alone",
       [](FakePlatform& p) {
         // The ten settings lines are well formed, so the settings read as usual and a run would
         // still write. The line feed problem is therefore told without raising the status: a
         // report can contain a problem and end in 0.
         p.putFile("C.CFG", configurationBytes({"Main", "", "", "", "PLAIN.TXT", "out/colour.txt",
                                                "Y", "20", "1", "N"}) +
                                "eleventh\n");
       },
       // The cause first: the line ends' problem before what the lines then seem to say.
       "configuration: \"/door/C.CFG\"\n"
       "configuration found: yes\n"
       "byte-order mark: no\n"
       "line ends: LF alone (they must be CR LF)\n"
       "problem: /door/C.CFG has lines that end in a line feed alone; its lines must end in "
       "CR LF: convert it with  sed -i 's/\\r*$/\\r/' /door/C.CFG  (or unix2dos)\n" +
           kSettings.substr(kSettings.find("board name")) + kMessageBase + kPlainThere + kColourNew,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Scene scene;
    FakePlatform& platform = scene.platform;
    c.arrange(platform);
    // Taken after the arrange step, so the comparison below is against the folder as the dry run
    // found it.
    const std::string plainBefore = platform.fileBytes("PLAIN.TXT");
    // Goes through the program's own entry rather than checkSetup, so the recognition of the
    // option and the passing on of the exit status are tested too.
    EXPECT_EQ(runCorvwait(platform), c.status);
    EXPECT_EQ(platform.output(), c.output);
    EXPECT_EQ(platform.errorOutput(), "") << "everything goes to standard output";
    // Comparing files afterwards would miss a file created and removed again, or a lock taken and
    // released, so the calls themselves are checked. This holds for the locked bulletin as well:
    // the report must learn of the lock without trying to take it.
    for (const FakeCallMade& call : platform.callsMade()) {
      EXPECT_NE(call.call, FakeCall::kCreate) << call.fileKey;
      EXPECT_NE(call.call, FakeCall::kWrite) << call.fileKey;
      EXPECT_NE(call.call, FakeCall::kTruncate) << call.fileKey;
      EXPECT_NE(call.call, FakeCall::kLock) << call.fileKey;
    }
    EXPECT_EQ(platform.fileBytes("PLAIN.TXT"), plainBefore);
    EXPECT_FALSE(platform.hasFile("OUT/COLOUR.TXT"));
    // Files opened for the look must be closed again on the failing paths too, not only when
    // everything is in place.
    EXPECT_EQ(platform.openFiles(), 0);
    EXPECT_FALSE(platform.screenHeld()) << "no screen is drawn";
    // Holds also for the two cases with status 1, where a run would show a box: the dry run tells
    // of the box and does not wait.
    EXPECT_TRUE(platform.pauses().empty());
  }
}

TEST(DryRun, MeetsTheRunsFailuresWhereTheRunMeetsThem) {
  // Faults of the system on the calls a dry run makes as a run does: each is the problem of
  // the run's own step, and the dry run goes on where it can (a refused scan still lets the
  // bulletins be looked at).
  const struct {
    FakeCall call;
    const char* file;
    // The address expected in the report. Opening and reading C.CFG share 1000:0020 because both
    // belong to the step that reads the configuration.
    const char* address;
    // False for the configuration's failures, since without its lines no bulletin path is known.
    bool bulletinsLookedAt;
  } cases[] = {
      {FakeCall::kOpen, "C.CFG", "1000:0020", false},
      {FakeCall::kRead, "C.CFG", "1000:0020", false},
      {FakeCall::kOpen, "CORV.INX", "2000:0010", true},
      {FakeCall::kOpen, "CORV.DAT", "2000:0020", true},
      {FakeCall::kSize, "CORV.INX", "2000:0030", true},
      {FakeCall::kRead, "CORV.INX", "2000:0040", true},
      {FakeCall::kRead, "CORV.DAT", "2000:0050", true},
      {FakeCall::kIdentity, "CORV.INX", "2000:0080", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.address);
    Scene scene;
    scene.platform.failCall(c.call, c.file, "Device I/O error");
    EXPECT_EQ(runCorvwait(scene.platform), 2);
    const std::string& output = scene.platform.output();
    const std::string problem =
        std::string("problem: Device I/O error in module CORVWAIT at address ") + c.address;
    // This must hold for the next check to mean anything: with no problem at all, both searches
    // there would return npos and compare equal.
    EXPECT_NE(output.find(problem), std::string::npos) << output;
    // The first and last occurrence coincide only if there is exactly one. A refused base is
    // opened again for reading, and a second failure there must not be reported again.
    EXPECT_EQ(output.find("problem:"), output.rfind("problem:")) << "one problem: " << output;
    // This line is written only once the colour bulletin, the last thing looked at, has opened, so
    // it shows how far the dry run went. The comparison works both ways: the line must be missing
    // where the row says false.
    EXPECT_EQ(output.find("colour bulletin locked: no") != std::string::npos, c.bulletinsLookedAt)
        << output;
    EXPECT_EQ(scene.platform.fileBytes("PLAIN.TXT"), "old");
    EXPECT_FALSE(scene.platform.hasFile("OUT/COLOUR.TXT"));
  }
}

TEST(DryRun, OnlyCheckWithAPathAfterItAsksForIt) {
  // The option includes the blank after it and must begin the tail. The first tail lacks the
  // blank, the second has an "s" in its place, and the third starts with the path.
  for (const char* tail : {"--check", "--checks c.cfg", "c.cfg --check"}) {
    SCOPED_TRACE(tail);
    EXPECT_FALSE(isDryRun(tail));
  }
  EXPECT_TRUE(isDryRun("--check c.cfg"));
  // "--check" alone is a wrong command line: one line on standard error, no box.
  Scene scene;
  scene.platform.setCommandTail("--check");
  // The status is 2 although isDryRun is false for this tail, and the next check makes sure no
  // report was started.
  EXPECT_EQ(runCorvwait(scene.platform), 2);
  EXPECT_EQ(scene.platform.output(), "");
  EXPECT_NE(scene.platform.errorOutput().find("--check needs a configuration file"),
            std::string::npos);
}

}  // namespace
}  // namespace corvwait
