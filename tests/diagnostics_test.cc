// The program run for real where the sysop needs to be told more than the screen says: the
// lines on standard error name the file, the folder or the configuration line and the fix,
// while standard output and the files are what they are without them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "support/child_process.h"
#include "support/dry_run_check.h"
#include "support/failure_report.h"
#include "support/file_locks.h"
#include "support/message_base_builder.h"
#include "support/scratch.h"

namespace corvwait::testing {
namespace {

// The two old texts differ, so a comparison after a refused run shows that each bulletin kept its
// own bytes, not merely that both still hold something.
const std::string kOldPlain = "the plain bulletin of last night\r\n";
const std::string kOldColour = "the colour bulletin of last night\r\n";
const std::string kBanner = " Corvanta Message Waiting Bulletin Generator \r\n";

/// Every regular file under root by its bytes, and every folder as "<folder>".
std::map<std::string, std::string> snapshot(const std::string& root) {
  // Keys are paths relative to root and the map sorts them, so two snapshots compare equal
  // whatever order the folder is walked in. A created or removed entry shows as a difference in
  // keys, a changed byte as a difference in values. Permission bits and times are not recorded, so
  // a change in those goes unseen.
  std::map<std::string, std::string> entries;
  namespace fs = std::filesystem;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_directory()) {
      entries[name] = "<folder>";
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    // For an empty file this insertion moves no byte and sets the stream's failbit. That does no
    // harm here, because str() still returns the empty string, which is the right value for the
    // entry.
    bytes << in.rdbuf();
    entries[name] = bytes.str();
  }
  return entries;
}

// A file that cannot be opened reads as the empty string, just as an empty one does. An
// expectation of "" therefore means that nothing was written, whether or not the file came to
// exist.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

/// A board's folder: a message base with two callers waiting on board Main, last night's
/// bulletins, and a configuration naming both.
struct Scene {
  ScratchFolder scratch;
  ScratchFolder logs;  // Standard error goes here, outside the folder whose files are compared.
  std::string configuration =
      configurationBytes({"Main", "", "", "", "PLAIN.TXT", "COLOUR.TXT", "N", "23", "1", "N"});
  ChildOptions options;
  // Declared last and so destroyed first: the holders let go of their files before the scratch
  // folder that contains them goes away.
  std::vector<std::unique_ptr<LockHolder>> locks;

  Scene() {
    scratch.write("CORV.INX", indexBytes({{.logonName = "Ann Able"}, {.logonName = "Bob"}}));
    scratch.write("CORV.DAT", messageBytes({{.board = "MAIN"}}));
    scratch.write("PLAIN.TXT", kOldPlain);
    scratch.write("COLOUR.TXT", kOldColour);
    options.folder = scratch.path();
    // Lower case on purpose: the tests write the file as CORVWAIT.CFG, so a run started this way
    // has to find it without regard to case, and the expected lines name it in upper case.
    options.arguments = {"corvwait.cfg"};
    options.errorFile = logs.path() + "/errors";
  }

  // Builds the path without looking at the disk, so it serves equally for names that must not
  // exist, such as a missing folder in an expected line.
  std::string file(const std::string& name) const { return scratch.path() + "/" + name; }
};

/// What standard output holds at the end of the run.
enum class Ending {
  kNormal,          ///< A normal run: the banner first, and no report.
  kMissingBox,      ///< The missing-configuration box.
  kNoBulletinsBox,  ///< The no-bulletins box.
  kReport,          ///< The failure report of `message` at `address`, once, at the very end.
};

// One row of the table below. The loop runs `arrange` on a new scene before the configuration is
// written, and `changes` after the program has ended, when the folder already holds what the run
// left. `changes` edits the snapshot taken before the run until it describes the folder expected
// after it.
struct Case {
  const char* why;
  std::function<void(Scene&)> arrange;
  int exitStatus;
  Ending ending;
  /// The lines expected on standard error, "{folder}" standing for the scene's folder.
  std::vector<std::string> errors;
  // Read only when the ending is kReport; rows with another ending leave both this and the address
  // empty.
  std::string message = {};
  // In these rows 3000:0010 goes with the plain bulletin's path and 3000:0020 with its lock,
  // 3000:0030 with the colour bulletin's path. Addresses beginning 1000 come from reading the
  // configuration, and the one beginning 2000 from the index.
  std::string address = {};
  /// What the run changes in the folder; by default nothing.
  std::function<void(Scene&, std::map<std::string, std::string>&)> changes =
      [](Scene&, std::map<std::string, std::string>&) {};
};

// Replaces the mark wherever it stands, as some lines name the folder twice. The search starts
// again from the front after each replacement, so it ends only because a scratch folder's path
// does not itself contain the mark. The 8 is the length of "{folder}".
std::string withFolder(std::string text, const std::string& folder) {
  for (auto at = text.find("{folder}"); at != std::string::npos; at = text.find("{folder}")) {
    text.replace(at, 8, folder);
  }
  return text;
}

void expectOutput(const std::string& output, const Case& c) {
  // Holds for every ending, so this function suits only runs whose standard error goes somewhere
  // else. The search is for lower case; the usage text in the missing-configuration box says
  // CORVWAIT in capitals and does not trip it.
  EXPECT_EQ(output.find("corvwait:"), std::string::npos) << "no diagnostic on standard output";
  switch (c.ending) {
    case Ending::kNormal:
      EXPECT_TRUE(output.starts_with(kBanner)) << ::testing::PrintToString(output);
      EXPECT_EQ(output.find(" in module CORVWAIT"), std::string::npos);
      break;
    case Ending::kMissingBox:
      // Equality, not a search: the box is the whole output, so a banner printed before it would
      // fail here.
      EXPECT_EQ(output,
                " Config. File Name Missing or Not Found \r\n Valid Command Line:  CORVWAIT "
                "CORVWAIT.CFG \a\a\a\r\n");
      break;
    case Ending::kNoBulletinsBox:
      EXPECT_EQ(output, " BULLETIN NAME(S) NOT DEFINED IN CFG FILE \a\a\a\r\n");
      break;
    case Ending::kReport: {
      const std::string report = failureReport(c.message, c.address);
      EXPECT_TRUE(output.ends_with(report)) << ::testing::PrintToString(output);
      // find() gives the first occurrence, and it must be the one inside the report at the end, so
      // an earlier report fails the test. The offset is the start of the report, plus the two
      // bytes before the message, plus the message: for "Disk full", 9 bytes long, that is 11
      // bytes into the report.
      EXPECT_EQ(output.find(" in module CORVWAIT"),
                output.size() - report.size() + 2 + c.message.size())
          << "reported once";
      break;
    }
  }
}

// Each row compares four things: the exit status, standard output, the exact bytes of standard
// error and the whole folder. A row that gives no `changes` thereby states that the run leaves
// both bulletins and the message base as they were.
TEST(Diagnostics, EachProblemLeavesTheSysopALineOnStandardError) {
  const std::vector<Case> cases = {
      {"a normal run in the door's folder",
       [](Scene&) {},
       0,
       Ending::kNormal,
       {},
       "",
       "",
       [](Scene& s, std::map<std::string, std::string>& files) {
         // The bulletins' new text is copied from the folder itself, so the comparison of
         // snapshots cannot fail on these two entries; it then proves that nothing else changed.
         // What the text holds is checked by the search for a caller's name.
         files["PLAIN.TXT"] = s.scratch.read("PLAIN.TXT");
         files["COLOUR.TXT"] = s.scratch.read("COLOUR.TXT");
         EXPECT_NE(files["PLAIN.TXT"].find("Ann Able"), std::string::npos);
       }},
      {"a configuration with LF line ends",
       [](Scene& s) { s.configuration = "Main\n\n\n\nPLAIN.TXT\nCOLOUR.TXT\nN\n23\n"; },
       255,
       Ending::kReport,
       {"{folder}/CORVWAIT.CFG has lines that end in a line feed alone; its lines must end in CR "
        "LF: convert it with  sed -i 's/\\r*$/\\r/' {folder}/CORVWAIT.CFG  (or unix2dos)",
        "the file name (line 5 of {folder}/CORVWAIT.CFG, the plain bulletin) is empty: give the "
        "file's path, or NONE where a bulletin is not wanted"},
       "Bad file name or number",
       "3000:0010"},
      {"a configuration with a byte-order mark",
       [](Scene& s) { s.configuration = "\xEF\xBB\xBF" + s.configuration; },
       0,
       Ending::kNormal,
       {"{folder}/CORVWAIT.CFG starts with a UTF-8 byte-order mark (EF BB BF); it was skipped and "
        "is not part of the board name"},
       "",
       "",
       [](Scene& s, std::map<std::string, std::string>& files) {
         files["PLAIN.TXT"] = s.scratch.read("PLAIN.TXT");
         files["COLOUR.TXT"] = s.scratch.read("COLOUR.TXT");
         // Were the mark left in the board name, no message would match it and the bulletins would
         // come out empty, as in the row with the unmatched board name further down.
         EXPECT_NE(files["PLAIN.TXT"].find("Ann Able"), std::string::npos)
             << "the board's messages are found";
       }},
      {"a run in a folder without the message base",
       [](Scene& s) {
         // The folder is made inside the scene, so the snapshot covers it. The configuration stays
         // one level up and is reached through "..", which shows that the message base is looked
         // for in the folder the program runs in and not in the one where the configuration lies.
         s.scratch.makeFolder("elsewhere");
         s.options.folder = s.file("elsewhere");
         s.options.arguments = {"../corvwait.cfg"};
       },
       0,
       Ending::kNormal,
       {"no CORV.INX was in {folder}/elsewhere, so an empty one was created there: corvwait must "
        "run in the door's folder, where CORV.INX and CORV.DAT are",
        "no CORV.DAT was in {folder}/elsewhere, so an empty one was created there: corvwait must "
        "run in the door's folder, where CORV.INX and CORV.DAT are"},
       "",
       "",
       [](Scene&, std::map<std::string, std::string>& files) {
         // Four new files, all empty: with no messages there is nothing to list. The bulletins of
         // the same names one level up stay in the expected snapshot with their old text, since
         // relative bulletin paths follow the running folder as well.
         for (const char* name : {"CORV.INX", "CORV.DAT", "PLAIN.TXT", "COLOUR.TXT"}) {
           files[std::string("elsewhere/") + name] = "";
         }
       }},
      {"a plain bulletin locked by another process",
       [](Scene& s) { s.locks.push_back(std::make_unique<LockHolder>(s.file("PLAIN.TXT"))); },
       255,
       Ending::kReport,
       {"cannot lock {folder}/PLAIN.TXT: locked by process {holder}"},
       "Permission denied",
       "3000:0020"},
      {"a missing folder in a bulletin's path",
       [](Scene& s) {
         s.configuration = configurationBytes({"Main", "", "", "", "NOWHERE/PLAIN.TXT", "NONE"});
       },
       255,
       Ending::kReport,
       {"cannot create {folder}/NOWHERE/PLAIN.TXT: there is no folder {folder}/NOWHERE"},
       "Path not found",
       "3000:0010"},
      {"missing folders spelt in lower case below an existing one",
       [](Scene& s) {
         // The line names the path in two spellings. The part that exists takes the spelling on
         // disk, so "out" becomes "Out". Below it the file's path is given in capitals and the
         // missing folder as the configuration has it. PLAIN.TXT could be opened, yet it must keep
         // its old text because the colour bulletin fails.
         s.scratch.makeFolder("Out");
         s.configuration =
             configurationBytes({"Main", "", "", "", "PLAIN.TXT", "out/nowhere/Deeper/c.txt"});
       },
       255,
       Ending::kReport,
       {"cannot create {folder}/Out/NOWHERE/DEEPER/C.TXT: there is no folder "
        "{folder}/Out/nowhere/Deeper"},
       "Path not found",
       "3000:0030"},
      {"a medium that fills while the colour bulletin goes out, and the plain one after it",
       [](Scene& s) {
         std::vector<IndexEntry> index;
         // The names alone come to 890 bytes (10 of 8 bytes and 90 of 9), so with the text around
         // them a bulletin passes the limit of 1000 set below.
         for (int i = 0; i < 100; ++i)
           index.push_back({.logonName = "Caller " + std::to_string(i)});
         s.scratch.write("CORV.INX", indexBytes(index));
         // The limit is an option of the child, so the files that the scene writes itself are not
         // held to it.
         s.options.fileSizeLimit = 1000;  // Room for standard error's lines too.
       },
       255,
       Ending::kReport,
       {"cannot write to {folder}/COLOUR.TXT: File too large",
        "{folder}/PLAIN.TXT is left short: it holds only the beginning of this run's text, what "
        "was written of it before the failure"},
       "Disk full",
       "3000:0070",
       [](Scene& s, std::map<std::string, std::string>& files) {
         for (const char* name : {"PLAIN.TXT", "COLOUR.TXT"}) files[name] = s.scratch.read(name);
         // The colour bulletin is filled to the very limit. For the plain one only the upper bound
         // is checked, since how much of it got out before the failure is not part of what this
         // row promises.
         EXPECT_EQ(files["COLOUR.TXT"].size(), 1000u);
         EXPECT_LE(files["PLAIN.TXT"].size(), 1000u);
       }},
      {"a wildcard in a bulletin's name",
       [](Scene& s) {
         s.configuration = configurationBytes({"Main", "", "", "", "PLAIN.TXT", "C*.TXT"});
       },
       255,
       Ending::kReport,
       {"the file name \"C*.TXT\" (line 6 of {folder}/CORVWAIT.CFG, the colour bulletin) holds "
        "'*' at position 2, which a file name may not hold (not allowed: * ? \" + , ; < = > [ ] "
        "| control bytes, and a colon other than a drive's)"},
       "Bad file name",
       "3000:0030"},
      {"a read-only bulletin",
       [](Scene& s) { chmod(s.file("COLOUR.TXT").c_str(), 0444); },
       255,
       Ending::kReport,
       {"cannot open {folder}/COLOUR.TXT: it is read-only (no write permission bit); corvwait "
        "does not write it until it has one (chmod u+w)"},
       "Path/File access error",
       "3000:0030"},
      {"a board name that is only the beginning of the door's",
       [](Scene& s) {
         // Neither near name is a match: "Main" is a beginning of "main board", and "main board" a
         // beginning of "MAIN BOARD BBS". The run selects no board at all, and the line lists both
         // as the likely ones.
         s.configuration =
             configurationBytes({"main board", "", "", "", "PLAIN.TXT", "COLOUR.TXT"});
         std::vector<MessageEntry> messages;
         std::vector<IndexEntry> index;
         // Seven boards; the two that begin as line 1 does come first, then the most waiting.
         const std::vector<std::pair<std::string, int>> boards = {
             {"Main", 1}, {"MAIN BOARD BBS", 2}, {"Zeta", 5}, {"Alpha", 5},
             {"Beta", 3}, {"Gamma", 1},          {"Delta", 1}};
         // Zeta is stored before Alpha with the same count, so the expected order shows that a tie
         // is settled by name. Five boards are named in the line, which leaves Gamma and Delta as
         // the "2 more".
         for (const auto& [board, waiting] : boards) {
           // One message record serves all the waiting callers of its board, so the counts in the
           // expected line are counts of index records, not of messages.
           messages.push_back({.board = board});
           for (int i = 0; i < waiting; ++i) {
             // The board's record has just been added, so the size is its number counted from 1:
             // "Main" is record 1 and "MAIN BOARD BBS" record 2, named by two index records. The
             // cast is needed because narrowing inside braces does not compile.
             index.push_back({.messageNumber = static_cast<std::int16_t>(messages.size()),
                              .logonName = "Caller " + std::to_string(index.size())});
           }
         }
         s.scratch.write("CORV.INX", indexBytes(index));
         s.scratch.write("CORV.DAT", messageBytes(messages));
       },
       0,
       Ending::kNormal,
       {"no message waits for the board \"main board\" (line 1 of {folder}/CORVWAIT.CFG), but "
        "the message base holds waiting messages for \"MAIN BOARD BBS\" (2), \"Main\" (1), "
        "\"Alpha\" (5), \"Zeta\" (5), \"Beta\" (3) and 2 more; line 1 must name the board as "
        "the door stores it"},
       "",
       "",
       [](Scene&, std::map<std::string, std::string>& files) {
         // An unmatched board name is no failure: the run ends with status 0 and replaces last
         // night's text with nothing. The line on standard error is the only sign of it.
         files["PLAIN.TXT"] = "";
         files["COLOUR.TXT"] = "";
       }},
      {"a page length past 16 bits",
       [](Scene& s) {
         // A number too large for 16 bits ends the run, whereas "twenty", which is no number at
         // all, falls back to 23 in a later row. The failure comes before the bulletins are
         // changed.
         s.configuration =
             configurationBytes({"Main", "", "", "", "PLAIN.TXT", "COLOUR.TXT", "N", "40000"});
       },
       255,
       Ending::kReport,
       {"line 8 of {folder}/CORVWAIT.CFG reads \"40000\": the page length is a number of lines "
        "from 1 to 25; a number outside -32768 to 32767 ends the run"},
       "Overflow",
       "1000:0030"},
      {"a page length with a type mark it does not meet",
       [](Scene& s) {
         // The value itself would fit in 16 bits. What ends the run is the mark: % asks for a
         // whole number, and 1.5 is not one.
         s.configuration =
             configurationBytes({"Main", "", "", "", "PLAIN.TXT", "COLOUR.TXT", "N", "1.5%"});
       },
       255,
       Ending::kReport,
       {"line 8 of {folder}/CORVWAIT.CFG reads \"1.5%\": the page length is a number of lines "
        "from 1 to 25; a type mark that the number does not meet ends the run (% a whole number "
        "from -32768 to 32767, & a whole 32-bit number, @ at most four decimals)"},
       "Type mismatch",
       "1000:0030"},
      {"a page length outside 1 to 25, and a colour bulletin of NONE and a blank",
       [](Scene& s) {
         // Neither oddity ends the run, so both lines must appear, the page length first although
         // it stands on the later line of the configuration.
         s.configuration =
             configurationBytes({"Main", "", "", "", "PLAIN.TXT", "NONE ", "N", "twenty"});
       },
       0,
       Ending::kNormal,
       {"line 8 of {folder}/CORVWAIT.CFG reads \"twenty\": the page length is a number of lines "
        "from 1 to 25, so the run uses 23",
        "line 6 of {folder}/CORVWAIT.CFG, the colour bulletin, reads \"NONE \": the blank at its "
        "end is part of the path, so it is not NONE; the run writes \"{folder}/NONE \""},
       "",
       "",
       [](Scene& s, std::map<std::string, std::string>& files) {
         files["PLAIN.TXT"] = s.scratch.read("PLAIN.TXT");
         // The name keeps its blank, so this is a new entry in the snapshot. COLOUR.TXT is not
         // touched by the run, and its entry goes on holding the old text.
         files["NONE "] = s.scratch.read("NONE ");
         EXPECT_NE(files["NONE "].find("Ann Able"), std::string::npos);
       }},
      {"an index record, after two that count, naming message record 0",
       [](Scene& s) {
         // The second record has a status of 1 and the number -3, and the run passes over it
         // without a complaint. It still counts as a record, so the one that names record 0 is
         // reported as the fourth, not the third.
         s.scratch.write("CORV.INX",
                         indexBytes({{.logonName = "Ann Able"},
                                     {.messageNumber = -3, .logonName = "Gone", .indexStatus = 1},
                                     {.logonName = "Bob"},
                                     {.messageNumber = 0, .logonName = "Cy"}}));
       },
       255,
       Ending::kReport,
       {"index record 4 of {folder}/CORV.INX names message record 0, and the records of CORV.DAT "
        "are numbered from 1: the index is damaged"},
       "Bad record number",
       "2000:0050"},
      {"a configuration line longer than any text",
       [](Scene& s) { s.configuration = "Main\r\n\r\n" + std::string(40000, 'x') + "\r\n"; },
       255,
       Ending::kReport,
       {"line 3 of {folder}/CORVWAIT.CFG is longer than 32767 bytes, the most a configuration "
        "line may hold: is it the configuration file?"},
       "Illegal function call",
       "1000:0020"},
      {"a board name too long for the bulletins' title",
       [](Scene& s) {
         // Trailing blanks count for the title, though not for the board's match.
         const std::string board = "Main" + std::string(32756, ' ');
         // The name is 4 + 32756 = 32760 bytes, under the 32767 that a configuration line may
         // hold, so the file reads without trouble. Only 7 bytes remain for the rest of the title,
         // and the failure comes when the title is put together.
         s.configuration = configurationBytes({board, "", "", "", "PLAIN.TXT", "COLOUR.TXT"});
       },
       255,
       Ending::kReport,
       {"line 1 of {folder}/CORVWAIT.CFG, the board name, is 32760 bytes long: the bulletins' "
        "title made of it would pass 32767 bytes, the longest text"},
       "Illegal function call",
       "3000:0050"},
      {"a bulletin's path through an ordinary file",
       [](Scene& s) {
         // Something called FILE does exist, but it is no folder, so the line reports the folder
         // as missing. The file's bytes are in the snapshot and must come through unchanged.
         s.scratch.write("FILE", "an ordinary file");
         s.configuration = configurationBytes({"Main", "", "", "", "FILE/BLT.TXT", "NONE"});
       },
       255,
       Ending::kReport,
       {"cannot create {folder}/FILE/BLT.TXT: there is no folder {folder}/FILE"},
       "Path not found",
       "3000:0010"},
      {"a missing configuration in the root folder",
       [](Scene& s) { s.options.arguments = {"/GONE.CFG"}; },
       1,
       Ending::kMissingBox,
       {"cannot find the configuration file /GONE.CFG: no file GONE.CFG in /"}},
      {"a missing configuration with byte 127 in its name",
       [](Scene& s) {
         // The literal is split because a hexadecimal escape takes as many hexadecimal digits as
         // follow it: in one piece, the B would be read as part of the escape. The expected line
         // shows the byte as a written-out escape instead of sending it to the sysop's screen.
         s.options.arguments = {
             "A\x7F"
             "B.CFG"};
       },
       1,
       Ending::kMissingBox,
       {"cannot find the configuration file {folder}/A\\x7FB.CFG: no file A\\x7FB.CFG in "
        "{folder}"}},
      {"a missing configuration",
       [](Scene& s) { s.options.arguments = {"nope.cfg"}; },
       1,
       Ending::kMissingBox,
       {"cannot find the configuration file {folder}/NOPE.CFG: no file NOPE.CFG in {folder}"}},
      {"a configuration naming no bulletin",
       [](Scene& s) {
         // The word counts in either case, and the line quotes each one as the configuration
         // spells it.
         s.configuration = configurationBytes({"Main", "", "", "", "NONE", "none"});
       },
       1,
       Ending::kNoBulletinsBox,
       {"{folder}/CORVWAIT.CFG names no bulletin: line 5 reads \"NONE\" and line 6 reads "
        "\"none\"; give a bulletin's path on either line"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Scene scene;
    c.arrange(scene);
    // Written after `arrange`, which may have replaced the text, and before the snapshot, so that
    // the file belongs to what must stay the same.
    scene.scratch.write("CORVWAIT.CFG", scene.configuration);
    auto expected = snapshot(scene.scratch.path());
    std::string errors;
    for (const std::string& line : c.errors) {
      std::string text = withFolder(line, scene.scratch.path());
      // The number of the process that holds the lock is known only once it has started, so it is
      // filled in here and not in the table. If the lock was not obtained the row would test an
      // unlocked file, which is why that stops the test.
      if (const auto at = text.find("{holder}"); at != std::string::npos) {
        ASSERT_TRUE(scene.locks.back()->held());
        text.replace(at, 8, std::to_string(scene.locks.back()->pid()));
      }
      // The lines are joined in the order of the table and compared as a whole further down, so an
      // extra line, a missing one or a change of order fails.
      errors += "corvwait: " + text + "\n";
    }
    // A failure made by a process limit (here the full medium of a file size limit) is not
    // on disk before the run, so --check cannot see it coming.
    const ChildOptions& o = scene.options;
    const bool processLimit = o.fileSizeLimit != 0 || o.openFileLimit != 0 || o.dataLimit != 0 ||
                              o.addressSpaceLimit != 0;
    // The dry run comes first, while the folder is still as arranged. Should it change anything
    // there, the snapshot taken above would no longer match at the end.
    if (c.ending == Ending::kReport && !processLimit && !runsWindowsBuild()) {
      expectDryRunFindsTheRunsFailure(scene.options, scene.scratch.path(),
                                      scene.options.arguments.back(), c.message, c.address);
    }
    CorvwaitChild child(scene.options);
    const ChildResult result = child.finish();
    // Checked before the rest: if the child could not be set up, its status and output would say
    // nothing about the program.
    ASSERT_TRUE(result.setupFailure.empty()) << result.setupFailure;
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    expectOutput(result.output, c);
    EXPECT_EQ(readFile(scene.options.errorFile), errors);
    // Must come after the child has ended, since these functions read the new bulletins from the
    // folder.
    c.changes(scene, expected);
    EXPECT_EQ(snapshot(scene.scratch.path()), expected);
  }
}

TEST(Diagnostics, ALockOfAnotherCorvwaitNamesNoProcess) {
  Scene scene;
  scene.scratch.write("CORVWAIT.CFG", scene.configuration);
  // The lock another run takes: one of an open file description, which names no process.
  const int fd = open(scene.file("COLOUR.TXT").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The empty braces zero the fields not set below: the start offset is 0, and l_pid has to be 0
  // for a lock of this kind.
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_len = 0xFFFF'FFFFL;
#ifdef F_OFD_SETLK
  // Where the headers know this lock but the running kernel refuses it, the test is skipped. The
  // descriptor is closed first because GTEST_SKIP returns from the function.
  if (fcntl(fd, F_OFD_SETLK, &range) != 0) {
    close(fd);
    GTEST_SKIP() << "no open-file-description locks here";
  }
#else
  close(fd);
  GTEST_SKIP() << "no open-file-description locks here";
#endif
  // The descriptor stays open until the child has finished: the lock belongs to the open file
  // description and is gone at its last close.
  CorvwaitChild child(scene.options);
  const ChildResult result = child.finish();
  close(fd);
  EXPECT_EQ(result.exitStatus, 255);
  // The colour bulletin is the locked one, so the step is 3000:0040. The plain bulletin had no
  // lock against it, and the checks below show that it was nevertheless not cut or written.
  EXPECT_TRUE(result.output.ends_with(failureReport("Permission denied", "3000:0040")));
  EXPECT_EQ(readFile(scene.options.errorFile),
            "corvwait: cannot lock " + scene.file("COLOUR.TXT") + ": locked by another process\n");
  EXPECT_EQ(scene.scratch.read("PLAIN.TXT"), kOldPlain);
  EXPECT_EQ(scene.scratch.read("COLOUR.TXT"), kOldColour);
}

// The run locks 4,294,967,295 bytes from offset 0: a lock another process holds on any of them,
// read locks included, refuses the run and shows in the dry run; one beyond them does neither.
TEST(Diagnostics, ALockOnAnyByteOfTheBulletinsRangeIsSeenAndNoneBeyondIt) {
  struct LockCase {
    const char* why;
    bool exclusive;
    ByteRange range;
    bool conflicts;
  };
  // Each range is an offset and a length. The run's 0xFFFFFFFF bytes from offset 0 end at offset
  // 0xFFFFFFFE, so that is the last byte that conflicts, and 0xFFFFFFFF is the first that does
  // not.
  const std::vector<LockCase> cases = {
      {"a write lock on byte 0 alone", true, {0, 1}, true},
      {"a read lock on the whole range", false, {}, true},
      {"a read lock on the range's last byte", false, {0xFFFF'FFFEL, 1}, true},
      {"a write lock on the byte just past the range", true, {0xFFFF'FFFFL, 1}, false},
      {"a write lock at 4 GiB", true, {0x1'0000'0000L, 1}, false},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.why);
    Scene scene;
    scene.scratch.write("CORVWAIT.CFG", scene.configuration);
    // Lives to the end of the loop's body, so the dry run and the real run meet the same lock.
    const LockHolder lock(scene.file("PLAIN.TXT"), c.exclusive, c.range);
    ASSERT_TRUE(lock.held());
    const std::string holder = "process " + std::to_string(lock.pid());
    const std::string note =
        "cannot lock " + scene.file("PLAIN.TXT") + ": locked by " + holder + "\n";

    scene.options.arguments = {"--check", "corvwait.cfg"};
    ChildResult result = CorvwaitChild(scene.options).finish();
    EXPECT_EQ(result.exitStatus, c.conflicts ? 2 : 0) << result.output;
    EXPECT_NE(result.output.find("plain bulletin locked: " +
                                 (c.conflicts ? "by " + holder : std::string("no")) + "\n"),
              std::string::npos)
        << result.output;
    // Checks both directions at once: a conflict must bring a problem line, and a lock outside the
    // range must bring none.
    EXPECT_EQ(result.output.find("problem: ") != std::string::npos, c.conflicts) << result.output;

    // Removes what the dry run may have left, so that the text read below comes from the real run
    // alone.
    std::filesystem::remove(scene.options.errorFile);
    scene.options.arguments = {"corvwait.cfg"};
    result = CorvwaitChild(scene.options).finish();
    EXPECT_EQ(result.exitStatus, c.conflicts ? 255 : 0);
    if (c.conflicts) {
      EXPECT_TRUE(result.output.ends_with(failureReport("Permission denied", "3000:0020")))
          << result.output;
      EXPECT_EQ(readFile(scene.options.errorFile), "corvwait: " + note);
      EXPECT_EQ(scene.scratch.read("PLAIN.TXT"), kOldPlain);
    } else {
      EXPECT_EQ(readFile(scene.options.errorFile), "");
      EXPECT_NE(scene.scratch.read("PLAIN.TXT").find("Ann Able"), std::string::npos);
    }
  }
}

TEST(Diagnostics, InOneLogTheLinesFollowTheRunsOwnText) {
  Scene scene;
  scene.scratch.write("CORVWAIT.CFG",
                      configurationBytes({"Main", "", "", "", "NOWHERE/PLAIN.TXT", "NONE"}));
  // The scene had pointed standard error at a file; here it joins standard output in one stream,
  // so that the order of the two can be seen.
  scene.options.errorFile.clear();
  scene.options.errorsToOutput = true;
  CorvwaitChild child(scene.options);
  const ChildResult result = child.finish();
  EXPECT_EQ(result.exitStatus, 255);
  const std::string note = "corvwait: cannot create " + scene.file("NOWHERE/PLAIN.TXT") +
                           ": there is no folder " + scene.file("NOWHERE") + "\n";
  // The report has to be out before the diagnostic line is written. Were it still waiting in a
  // buffer at that moment, it would land after the line and the output would not end this way.
  // expectOutput cannot be used here, as it refuses any diagnostic in the output.
  EXPECT_TRUE(result.output.ends_with(failureReport("Path not found", "3000:0010") + note))
      << ::testing::PrintToString(result.output);
}

TEST(DryRunOfTheProgram, ChangesNothingInTheFolderAndTellsWhoHoldsALock) {
  Scene scene;
  // PLAIN.TXT exists and NEW.TXT does not, so one dry run shows both answers. The snapshot then
  // proves that NEW.TXT was not created to find out whether it could be.
  scene.scratch.write("CORVWAIT.CFG", configurationBytes({"Main", "", "", "", "PLAIN.TXT",
                                                          "NEW.TXT", "N", "23", "1", "N"}));
  scene.options.arguments = {"--check", "corvwait.cfg"};
  const auto before = snapshot(scene.scratch.path());
  {
    CorvwaitChild child(scene.options);
    const ChildResult result = child.finish();
    EXPECT_EQ(result.exitStatus, 0);
    const std::string folder = scene.scratch.path();
    // The output is compared whole, so a line added to the dry run, or moved within it, has to be
    // added or moved here too.
    EXPECT_EQ(result.output, "configuration: \"" + folder +
                                 "/CORVWAIT.CFG\"\n"
                                 "configuration found: yes\n"
                                 "byte-order mark: no\n"
                                 "line ends: CR LF\n"
                                 "board name: \"Main\"\n"
                                 "colour codes: ANSI\n"
                                 "page length: 23\n"
                                 "name selector: logon name\n"
                                 "clear screen code: none\n"
                                 "message base folder: \"" +
                                 folder +
                                 "\"\n"
                                 "CORV.INX: present\n"
                                 "CORV.DAT: present\n"
                                 "index records: 2\n"
                                 "waiting messages: 2\n"
                                 "callers listed: 2\n"
                                 "board in base: \"MAIN\": 2\n"
                                 "board line 1 selects: \"MAIN\"\n"
                                 "plain bulletin: \"" +
                                 folder +
                                 "/PLAIN.TXT\"\n"
                                 "plain bulletin exists: yes\n"
                                 "plain bulletin writable: yes\n"
                                 "plain bulletin locked: no\n"
                                 "colour bulletin: \"" +
                                 folder +
                                 "/NEW.TXT\"\n"
                                 "colour bulletin exists: no (a run would create it)\n"
                                 "colour bulletin writable: yes\n"
                                 "colour bulletin locked: no\n");
    EXPECT_EQ(readFile(scene.options.errorFile), "");
  }
  EXPECT_EQ(snapshot(scene.scratch.path()), before) << "nothing created, cut or written";

  // Taken only after the first dry run, which had to report no lock. The same arguments now give
  // status 2.
  LockHolder lock(scene.file("PLAIN.TXT"));
  ASSERT_TRUE(lock.held());
  CorvwaitChild child(scene.options);
  const ChildResult result = child.finish();
  EXPECT_EQ(result.exitStatus, 2);
  const std::string holder = "process " + std::to_string(lock.pid());
  EXPECT_NE(result.output.find("plain bulletin locked: by " + holder + "\n"), std::string::npos)
      << result.output;
  // The problem line carries the message and the step's address that a real run would report,
  // followed by the text that it would put on standard error.
  EXPECT_NE(result.output.find("problem: Permission denied in module CORVWAIT at address "
                               "3000:0020: cannot lock " +
                               scene.file("PLAIN.TXT") + ": locked by " + holder + "\n"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(snapshot(scene.scratch.path()), before);
}

TEST(DryRunOfTheProgram, NamesTheFolderThatIsNotThere) {
  struct DryCase {
    const char* why;
    std::string configurationPath;
    std::string plainBulletin;
    std::string expected;  // Lines of the output, "{folder}" standing for the scene's folder.
    int exitStatus;
  };
  // The first row stops at the configuration, with status 1, so its bulletin is never looked at.
  // In the second the configuration is read and the bulletin's path is at fault, which gives
  // status 2.
  const std::vector<DryCase> cases = {
      {"a configuration missing in a folder", "SUB/GONE.CFG", "PLAIN.TXT",
       "configuration: \"{folder}/SUB/GONE.CFG\"\n"
       "configuration found: no\n"
       "problem: cannot find the configuration file {folder}/SUB/GONE.CFG: no file GONE.CFG in "
       "{folder}/SUB\n",
       1},
      {"a bulletin's path through an ordinary file", "corvwait.cfg", "FILE/BLT.TXT",
       "plain bulletin: \"{folder}/FILE/BLT.TXT\"\n"
       "plain bulletin writable: no\n"
       "problem: Path not found in module CORVWAIT at address 3000:0010: cannot create "
       "{folder}/FILE/BLT.TXT: there is no folder {folder}/FILE\n",
       2},
  };
  for (const DryCase& c : cases) {
    SCOPED_TRACE(c.why);
    Scene scene;
    scene.scratch.makeFolder("SUB");
    scene.scratch.write("FILE", "an ordinary file");
    scene.scratch.write("CORVWAIT.CFG",
                        configurationBytes({"Main", "", "", "", c.plainBulletin, "NONE"}));
    scene.options.arguments = {"--check", c.configurationPath};
    const ChildResult result = CorvwaitChild(scene.options).finish();
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    const std::string expected = withFolder(c.expected, scene.scratch.path());
    // The expected lines must stand together. They either close the output, as when the
    // configuration is missing, or run straight into the lines on the colour bulletin, which begin
    // with "colour".
    EXPECT_TRUE(result.output.ends_with(expected) ||
                result.output.find(expected + "colour") != std::string::npos)
        << result.output;
    // In a dry run the problems belong to the output itself, so standard error stays empty even
    // when the status is not 0.
    EXPECT_EQ(readFile(scene.options.errorFile), "");
  }
}

}  // namespace
}  // namespace corvwait::testing
