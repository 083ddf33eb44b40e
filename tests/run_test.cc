// The program run for real in a scratch folder: the bulletin files it writes, locks and keeps.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#include "support/child_process.h"
#include "support/failure_report.h"
#include "support/file_locks.h"
#include "support/message_base_builder.h"
#include "support/scratch.h"

namespace corvwait::testing {
namespace {

// The text is 3,002 bytes long, more than the new bulletins of the first test and the 1,000-byte
// limit of the full-medium test. A bulletin overwritten without first being cut would keep a tail
// of 'o's and fail the exact comparisons.
const std::string kOldText = std::string(3000, 'o') + "\r\n";
const std::string kHeading = "BBS Logon Name            Messages";

// The bulletin names are the fifth and sixth of the ten values and the page length is the eighth,
// so the order here must match the lines that the program reads.
std::string configuration(const std::string& plain, const std::string& colour,
                          const std::string& pageLength = "23") {
  return configurationBytes({"Main", "", "", "", plain, colour, "N", pageLength, "1", "N"});
}

/// A base of the given callers, one waiting message each, on board Main.
void putBase(const ScratchFolder& scratch, const std::vector<std::string>& callers,
             const std::string& indexName = "CORV.INX",
             const std::string& messageName = "CORV.DAT") {
  std::vector<IndexEntry> index;
  for (const std::string& caller : callers) index.push_back({.logonName = caller});
  scratch.write(indexName, indexBytes(index));
  // The board is spelt MAIN here and Main in the configuration. The counts that the tests expect
  // hold only if the two compare equal whatever their case.
  scratch.write(messageName, messageBytes({{.board = "MAIN"}}));
}

TEST(Run, WritesBothBulletinsInPlaceOfTheirOldText) {
  ScratchFolder scratch;
  // "Ann" and "ANN  " are one caller: case and trailing spaces do not count, and the first
  // spelling is the one shown. The bulletin therefore lists Ann with 2 messages and bob with 1.
  putBase(scratch, {"Ann", "bob", "ANN  "}, "corv.inx", "Corv.Dat");
  scratch.write("blt.txt", kOldText);
  scratch.write("c.cfg", configuration("blt.txt", "clr.txt", "5"));
  const RunResult result = scratch.run({"c.cfg"});
  ASSERT_EQ(result.exitStatus, 0) << result.output;

  // Both names have three letters, so one run of dots serves both. An entry takes 3 + 25 + 4 = 32
  // characters and 8 spaces follow, which starts the second column at 40, as do the 34 characters
  // and 6 spaces of the heading.
  const std::string dots(25, '.');
  EXPECT_EQ(scratch.read("blt.txt"), std::string(24, ' ') + "Main: Corvanta Messages Waiting\r\n" +
                                         "\r\n" + kHeading + std::string(6, ' ') + kHeading +
                                         "\r\n\r\n" + "Ann" + dots + "   2" + std::string(8, ' ') +
                                         "bob" + dots + "   1\r\n");
  // These are the ANSI sequences for bright white on black, bright red on black and bright white
  // on blue. The title bar has a blank of its own inside the blue, so 23 spaces before it put the
  // title's text where 24 put it in the plain bulletin.
  const std::string normal = "\x1b[1;37;40m", accent = "\x1b[1;31;40m", title = "\x1b[1;37;44m";
  EXPECT_EQ(scratch.read("CLR.TXT"),
            std::string(23, ' ') + title + " Main: Corvanta Messages Waiting " + normal + "\r\n" +
                "\r\n" + accent + kHeading + std::string(6, ' ') + kHeading + normal + "\r\n\r\n" +
                normal + "Ann" + accent + dots + normal + "   2" + std::string(8, ' ') + normal +
                "bob" + accent + dots + normal + "   1\r\n");
  // Existing files are found whatever their case; a new one gets the upper-case name.
  EXPECT_EQ(scratch.list(),
            (std::vector<std::string>{"CLR.TXT", "Corv.Dat", "blt.txt", "c.cfg", "corv.inx"}));
  EXPECT_FALSE(isLockedByAnother(scratch.path() + "/blt.txt"));
}

TEST(Run, AMessageFileNotInTheCacheGivesWhatACachedOneGives) {
  // A sparse base: 1,500 callers' records name one in five of 8,000 messages (11 MB), on two
  // boards. Cold, the scan reads ahead of its scattered reads; the outcome is the same.
  ScratchFolder scratch;
  std::vector<MessageEntry> messages;
  // Every third message is on the other board and must not be counted for Main, so a record read
  // from the wrong place can change the bulletins.
  for (int n = 1; n <= 8000; ++n) messages.push_back({.board = n % 3 ? "MAIN" : "Other"});
  std::vector<IndexEntry> index;
  for (int i = 0; i < 1500; ++i) {
    // The remainder is taken before 1 is added, so numbers stay within 1 to 8000 and fit 16 bits:
    // i = 1142 gives 7995, and i = 1143 wraps round to 2. As 7 and 8000 share no factor, the 1,500
    // numbers are all different.
    index.push_back({.messageNumber = static_cast<std::int16_t>(1 + i * 7 % 8000),
                     .logonName = "Caller " + std::to_string(i % 200)});
  }
  scratch.write("CORV.INX", indexBytes(index));
  scratch.write("CORV.DAT", messageBytes(messages));
  scratch.write("C.CFG", configuration("BLT.TXT", "CLR.TXT"));
  const RunResult warm = scratch.run({"C.CFG"});
  ASSERT_EQ(warm.exitStatus, 0) << warm.output;
  // Both bulletins are copied now because the cold run writes to the same two files.
  const std::string plain = scratch.read("BLT.TXT");
  const std::string colour = scratch.read("CLR.TXT");
  // Without a successful eviction the second run would be as warm as the first, and the comparison
  // would show nothing about cold reads.
  if (!scratch.evictFromCache("CORV.DAT")) {
    GTEST_SKIP() << "the temporary folder's file system keeps CORV.DAT in memory";
  }
  const RunResult cold = scratch.run({"C.CFG"});
  EXPECT_EQ(cold.exitStatus, 0);
  EXPECT_EQ(cold.output, warm.output);
  EXPECT_EQ(scratch.read("BLT.TXT"), plain);
  EXPECT_EQ(scratch.read("CLR.TXT"), colour);
}

TEST(Run, ANoMessagesRunHoldsTheLocksThroughThePauseAndLeavesEmptyBulletins) {
  ScratchFolder scratch;
  // An empty index makes this a run without messages. CORV.DAT is deliberately not written, as its
  // creation is checked at the end.
  scratch.write("CORV.INX", "");
  scratch.write("BLT.TXT", kOldText);
  scratch.write("CLR.TXT", kOldText);
  scratch.write("C.CFG", configuration("blt.txt", "clr.txt"));
  // The pause lasts until the test has looked, however slowly this machine gets there.
  CorvwaitChild program(
      {.folder = scratch.path(), .arguments = {"C.CFG"}, .pauseUntil = "PAUSE.END"});
  // The locks may be looked at only after this text has appeared, since before it the run may not
  // have reached its pause.
  ASSERT_TRUE(program.readUntil(" NO MESSAGES FOUND ", kHangSeconds)) << program.output();
  EXPECT_TRUE(isLockedByAnother(scratch.path() + "/BLT.TXT") &&
              isLockedByAnother(scratch.path() + "/CLR.TXT"))
      << "a board cannot take the lock of either bulletin during the pause";
  // This file ends the pause, so it must be written before the wait for the program's end.
  scratch.write("PAUSE.END", "");
  const ChildResult result = program.finish();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(scratch.read("BLT.TXT"), "");
  EXPECT_EQ(scratch.read("CLR.TXT"), "");
  EXPECT_TRUE(scratch.exists("CORV.DAT")) << "a missing message file is created";
  EXPECT_FALSE(isLockedByAnother(scratch.path() + "/BLT.TXT"));
}

TEST(Run, RefusedBulletinsEndTheRunAndKeepTheirOldText) {
  // One refused configuration: the two bulletin names and the exact failure report that they must
  // produce.
  struct Case {
    const char* why;
    std::string plain;
    std::string colour;
    std::string report;
  };
  // In the two-spellings row the plain bulletin is accepted first and the colour name is then
  // found to be the same file. BLT.TXT must still keep its old text, so opening a bulletin may not
  // cut it.
  const std::vector<Case> cases = {
      {"a missing folder", "gone/blt.txt", "NONE", failureReport("Path not found", "3000:0010")},
      {"one file in two spellings", "blt.txt", "./BLT.TXT",
       failureReport("File already open", "3000:0030")},
      {"the index as a bulletin", "corv.inx", "NONE",
       failureReport("File already open", "3000:0010")},
      {"a bad name", "blt+.txt", "NONE", failureReport("Bad file name", "3000:0010")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ScratchFolder scratch;
    putBase(scratch, {"Ann"});
    // The index is copied before the run because one row names it as a bulletin, and a run that
    // accepted it would overwrite the message base.
    const std::string index = scratch.read("CORV.INX");
    scratch.write("BLT.TXT", kOldText);
    scratch.write("C.CFG", configuration(c.plain, c.colour));
    const RunResult result = scratch.run({"C.CFG"});
    EXPECT_EQ(result.exitStatus, 255);
    // The whole output must equal the report: a refusal comes before the program has printed
    // anything else.
    EXPECT_EQ(result.output, c.report);
    EXPECT_EQ(scratch.read("BLT.TXT"), kOldText);
    EXPECT_EQ(scratch.read("CORV.INX"), index);
  }
}

TEST(Run, AnAbsoluteSpellingOfThePlainBulletinIsTheSameFile) {
  ScratchFolder scratch;
  // The configuration names the temporary folder itself, which may lie anywhere.
  const bool refusedName = std::any_of(scratch.path().begin(), scratch.path().end(), [](char c) {
    // The cast matters where char is signed: a byte of a UTF-8 name, such as 0xC3, would otherwise
    // be negative and pass for a control character.
    return static_cast<unsigned char>(c) < 32 ||
           std::string_view("*?\"+,:;<=>[]|").find(c) != std::string_view::npos;
  });
  // With such a byte in the path the colour name would be refused for its spelling, and the
  // comparison of the two files would not be reached.
  if (refusedName) {
    GTEST_SKIP() << "the temporary folder's path holds a byte that no bulletin path may: "
                 << scratch.path();
  }
  putBase(scratch, {"Ann"});
  scratch.write("C.CFG", configuration("blt.txt", scratch.path() + "/Blt.Txt"));
  const RunResult result = scratch.run({"C.CFG"});
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(result.output, failureReport("File already open", "3000:0030"));
  // The plain bulletin did not exist before the run. It is created when it is opened, before the
  // colour name is refused, so an empty file remains.
  EXPECT_EQ(scratch.read("BLT.TXT"), "") << "created, and given nothing";
}

TEST(Run, ALockHeldByAnotherProcessIsRefusedAndTheFileLeftAlone) {
  ScratchFolder scratch;
  putBase(scratch, {"Ann"});
  scratch.write("BLT.TXT", "");
  scratch.write("CLR.TXT", kOldText);
  scratch.write("C.CFG", configuration("BLT.TXT", "CLR.TXT"));
  // The lock must be taken before the run starts and the holder must outlive it, or the program
  // would find the file free.
  const LockHolder board(scratch.path() + "/CLR.TXT");
  ASSERT_TRUE(board.held());
  const RunResult result = scratch.run({"C.CFG"});
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(result.output, failureReport("Permission denied", "3000:0040"));
  EXPECT_EQ(scratch.read("CLR.TXT"), kOldText);
  // Ann has a message waiting, so text here would mean that the plain bulletin was written
  // although the colour one had been refused.
  EXPECT_EQ(scratch.read("BLT.TXT"), "");
}

TEST(Run, TheNotesAndTheCheckNameTheMessageBaseFolderAbsolutely) {
  // Run outside the door's folder: the message base is created empty where the run is, and
  // the sysop is told where that is, on either system, as is --check.
  ScratchFolder scratch;
  ScratchFolder logs;
  scratch.write("c.cfg", configuration("PLAIN.TXT", "NONE"));
  scratch.makeFolder("ELSEWHERE");
  const std::string folder = programsPath(scratch.path() + "/ELSEWHERE");
  ChildOptions options;
  options.folder = scratch.path() + "/ELSEWHERE";
  // The check goes first, in the still empty folder. The real run afterwards reports both base
  // files as missing, which also shows that the check created neither.
  options.arguments = {"--check", "../c.cfg"};
  {
    CorvwaitChild check(options);
    const ChildResult result = check.finish();
    ASSERT_TRUE(result.setupFailure.empty()) << result.setupFailure;
    EXPECT_NE(result.output.find("message base folder: \"" + folder + "\""), std::string::npos)
        << result.output;
  }
  options.arguments = {"../c.cfg"};
  // Standard error goes to a file of its own, outside the run's folder, so that the notes can be
  // compared exactly and apart from the screen output.
  options.errorFile = logs.path() + "/errors";
  CorvwaitChild run(options);
  const ChildResult result = run.finish();
  ASSERT_TRUE(result.setupFailure.empty()) << result.setupFailure;
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  std::ifstream in(options.errorFile, std::ios::binary);
  const std::string errors{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string created =
      " was in " + folder +
      ", so an empty one was created there: corvwait must run in the door's folder, where "
      "CORV.INX and CORV.DAT are\n";
  // Equality fixes the order too: the note on the index, then the one on the message file, and
  // nothing besides.
  EXPECT_EQ(errors, "corvwait: no CORV.INX" + created + "corvwait: no CORV.DAT" + created);
}

TEST(Run, AFullMediumLeavesAPrefixOfTheBulletin) {
  std::vector<std::string> callers;
  for (int i = 0; i < 200; ++i) callers.push_back("Caller " + std::to_string(1000 + i));
  ScratchFolder whole;
  putBase(whole, callers);
  whole.write("C.CFG", configuration("BLT.TXT", "NONE"));
  ASSERT_EQ(whole.run({"C.CFG"}).exitStatus, 0);
  const std::string complete = whole.read("BLT.TXT");
  // The bulletin must be well over the 1,000 bytes allowed below, or the limited run would finish
  // without meeting a full disk.
  ASSERT_GT(complete.size(), 2000u);
  EXPECT_TRUE(complete.ends_with("\r\n"));
  // Byte 0x1A is the end-of-file mark of DOS text files; the bulletin must not carry one.
  EXPECT_EQ(complete.find('\x1a'), std::string::npos);

  ScratchFolder full;
  putBase(full, callers);
  full.write("C.CFG", configuration("BLT.TXT", "NONE"));
  full.write("BLT.TXT", kOldText);
  // The second argument limits how much can be written: the run fails once the bulletin holds
  // 1,000 bytes.
  const RunResult result = full.run({"C.CFG"}, 1000);
  EXPECT_EQ(result.exitStatus, 255);
  // Only the end of the output is compared, because this run fails while writing, after it has
  // shown its progress.
  EXPECT_TRUE(result.output.ends_with(failureReport("Disk full", "3000:0060"))) << result.output;
  // The old text had 3,002 bytes, so a match with exactly 1,000 new ones also shows that the file
  // was cut before it was written.
  EXPECT_EQ(full.read("BLT.TXT"), complete.substr(0, 1000));
}

// Two files on two file systems may have the same inode number: their devices tell them apart.
// Two fresh tmpfs mounts, each in a folder of its own in a private mount namespace (root only),
// number their first file alike.
TEST(Identity, OneInodeNumberOnTwoFileSystemsIsTwoFiles) {
  if (runsWindowsBuild()) GTEST_SKIP() << "a Windows build knows no mount namespaces";
  ScratchFolder scratch;
  putBase(scratch, {"Ann"});
  scratch.makeFolder("ONE");
  scratch.makeFolder("TWO");
  scratch.write("C.CFG", configuration("ONE/BLT.TXT", "TWO/BLT.TXT"));
  const std::string folder = scratch.path();
  // The mounts, the run and a look at its bulletins, in a process of their own whose mounts
  // end with it. Its status: 0 when it ran, 2 when the set-up was refused (reason in SKIP).
  HelperProcess mounted([&] {
    // The helper is a separate process, so the reason reaches the test through a file. The
    // temporary stream closes at the end of its statement, which puts the text on disk before the
    // process returns its status.
    const auto refused = [&](const std::string& why) {
      std::ofstream(folder + "/SKIP") << why;
      return 2;
    };
    // The new namespace must exist before anything is mounted, or the mounts would appear in the
    // whole system.
    if (unshare(CLONE_NEWNS) != 0) return refused("unshare -m: " + std::string(strerror(errno)));
    // A new namespace inherits the propagation of its mounts. Where the root is shared, the tmpfs
    // mounts below would spread back to the host unless it is made private, recursively, first.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return refused("a private mount namespace: " + std::string(strerror(errno)));
    }
    for (const char* name : {"/ONE", "/TWO"}) {
      if (mount("tmpfs", (folder + name).c_str(), "tmpfs", 0, "size=1m") != 0) {
        return refused("a tmpfs mount: " + std::string(strerror(errno)));
      }
      std::ofstream(folder + name + "/BLT.TXT") << kOldText;
    }
    // This checks the premise: equal inode numbers on different devices. If either part failed,
    // the run could succeed without the devices ever being compared.
    struct stat one, two;
    if (stat((folder + "/ONE/BLT.TXT").c_str(), &one) != 0 ||
        stat((folder + "/TWO/BLT.TXT").c_str(), &two) != 0 || one.st_ino != two.st_ino ||
        one.st_dev == two.st_dev) {
      return refused("the two tmpfs mounts did not number their first file alike");
    }
    const ChildResult result = CorvwaitChild({.folder = folder, .arguments = {"C.CFG"}}).finish();
    // The results go to the scratch folder itself, not under ONE or TWO: what lies on the two
    // tmpfs mounts vanishes with them when the helper ends.
    std::ofstream(folder + "/STATUS") << result.exitStatus;
    std::ofstream(folder + "/OUTPUT") << result.output;
    std::ifstream plain(folder + "/ONE/BLT.TXT", std::ios::binary);
    std::ofstream(folder + "/PLAIN") << plain.rdbuf();
    std::ifstream colour(folder + "/TWO/BLT.TXT", std::ios::binary);
    std::ofstream(folder + "/COLOUR") << colour.rdbuf();
    return 0;
  });
  const int status = mounted.wait();
  if (status == 2) GTEST_SKIP() << "cannot make two tmpfs mounts here: " << scratch.read("SKIP");
  ASSERT_EQ(status, 0);
  // A program that compared inode numbers alone would take the second bulletin for the first and
  // refuse it as already open, with status 255.
  EXPECT_EQ(scratch.read("STATUS"), "0") << scratch.read("OUTPUT");
  EXPECT_NE(scratch.read("PLAIN").find("Ann"), std::string::npos);
  EXPECT_NE(scratch.read("COLOUR").find("Ann"), std::string::npos);
}

}  // namespace
}  // namespace corvwait::testing
