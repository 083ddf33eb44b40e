/*
 * Runs BulletinFiles on a FakePlatform and judges it by the bytes, locks and open handles left
 * behind. A run here constructs the object, opens plain before colour, hands over lines, and ends
 * in finishBulletins, in closeEmpty or by leaving the scope, which stands for the failure path.
 * The cases pin down when old text is cut, how text leaves in blocks, and which refusal wins and
 * under which address. Where a failure is expected, the object often lives in an inner scope, so
 * that checks after it cover the destructor's work too.
 */
#include "bulletin/bulletin_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/expect_failure.h"
#include "support/fake_platform.h"

namespace corvwait {
namespace {

/// Opens the plain bulletin and then the colour one, as a run does.
void openBoth(BulletinFiles& files) {
  files.open(Bulletin::kPlain);
  files.open(Bulletin::kColour);
}

// A path of "NONE" switches that bulletin off, which lets a case work with the plain one alone.
// The origins, the as-written spellings and the tellLeftShort callback stay empty.
BulletinFileSettings bothBulletins(std::string plain = "PLAIN.TXT",
                                   std::string colour = "COLOUR.TXT") {
  BulletinFileSettings settings;
  settings.plainPath = std::move(plain);
  settings.colourPath = std::move(colour);
  // Compares the path inside settings, because the parameter has just been moved from and its
  // content can no longer be relied on.
  settings.plainEnabled = settings.plainPath != "NONE";
  settings.colourEnabled = settings.colourPath != "NONE";
  return settings;
}

// At 51 bytes it is longer than the short texts written over it, such as "handed over" with its
// line end (13 bytes), so a cut left out would show as a tail of old text. It is also far below
// one block of 512.
const std::string kOld = "old text of yesterday, longer than what comes now\r\n";

// missingFolderNote gets the path in capitals and the spelling from the configuration. A folder
// that exists keeps its own name, and from the first missing one on the written letters are used:
// out/Gone/blt.txt gives /door/OUT/Gone. The bulletin itself is still named in capitals, since
// that is the name it would be created under.
TEST(BulletinFiles, AMissingFolderIsNamedAsTheLineSpellsIt) {
  struct Case {
    const char* written;
    std::string note;  // Empty: no folder on the way is missing.
  };
  const std::vector<Case> cases = {
      {"nowhere/deeper/blt.txt",
       "cannot create /door/NOWHERE/DEEPER/BLT.TXT: there is no folder /door/nowhere/deeper"},
      {"out/Gone/blt.txt",
       "cannot create /door/OUT/GONE/BLT.TXT: there is no folder /door/OUT/Gone"},
      {"out\\gone\\blt.txt",
       "cannot create /door/OUT/GONE/BLT.TXT: there is no folder /door/OUT/gone"},
      {"/srv/bbs/blt.txt", "cannot create /SRV/BBS/BLT.TXT: there is no folder /srv/bbs"},
      {"out/blt.txt", ""},
      {"blt.txt", ""},
  };
  FakePlatform platform;
  platform.putFolder("OUT");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(missingFolderNote(platform, upperAscii(c.written), c.written), c.note);
  }
}

TEST(BulletinFiles, OpensBothLockedAndKeepsOldTextUntilTheFirstBlockGoesOut) {
  FakePlatform platform;
  platform.putFile("PLAIN.TXT", kOld);
  BulletinFiles files(platform, bothBulletins(), {});
  openBoth(files);
  EXPECT_TRUE(platform.isLocked("PLAIN.TXT"));
  EXPECT_TRUE(platform.isLocked("COLOUR.TXT"));
  EXPECT_EQ(platform.fileBytes("COLOUR.TXT"), "") << "a missing bulletin is created";

  const std::string line(100, 'x');
  // Each line takes 102 bytes with its line end, so five of them stay 2 bytes short of a block and
  // the old text must still be whole.
  for (int i = 0; i < 5; ++i) files.writeBulletinLine(Bulletin::kPlain, line);  // 510 bytes
  EXPECT_EQ(platform.fileBytes("PLAIN.TXT"), kOld);
  files.writeBulletinLine(Bulletin::kPlain, line);  // 612 bytes: one block goes out
  std::string expected;
  for (int i = 0; i < 6; ++i) expected += line + "\r\n";
  // Of the 612 bytes, 100 remain in the buffer and reach the file only through finishBulletins.
  EXPECT_EQ(platform.fileBytes("PLAIN.TXT"), expected.substr(0, 512));

  files.finishBulletins();
  EXPECT_EQ(platform.fileBytes("PLAIN.TXT"), expected);
  EXPECT_EQ(platform.fileBytes("COLOUR.TXT"), "") << "a bulletin given no line ends up empty";
  EXPECT_EQ(platform.openFiles(), 0);
  EXPECT_FALSE(platform.isLocked("PLAIN.TXT"));
}

TEST(BulletinFiles, LinesOfAnyLengthArriveByteForByte) {
  FakePlatform platform;
  // The 5000 old bytes outlast the 2535 that replace them, so the final comparison also proves the
  // cut.
  platform.putFile("PLAIN.TXT", std::string(5000, 'o'));
  std::string expected;
  {
    BulletinFiles files(platform, bothBulletins("PLAIN.TXT", "NONE"), {});
    openBoth(files);
    // With line ends these take 2, 3, 511, 512, 1502 and 5 bytes. The third starts at offset 5 and
    // crosses the first block edge, the fourth fills a block's worth but starts at 516, and the
    // fifth crosses two edges. Four full blocks go out on the way, and 487 bytes are left for the
    // end.
    for (std::size_t length : {0u, 1u, 509u, 510u, 1500u, 3u}) {
      std::string line;
      // Yields the values 1 to 251, carriage return and line feed among them, so any translation
      // of bytes would show. The period of 251 does not divide 512, so a block repeated or out of
      // place would not match either.
      for (std::size_t i = 0; i < length; ++i) line += static_cast<char>(i % 251 + 1);
      files.writeBulletinLine(Bulletin::kPlain, line);
      files.writeBulletinLine(Bulletin::kColour, "never written");
      expected += line + "\r\n";
    }
    files.finishBulletins();
  }
  EXPECT_EQ(platform.fileBytes("PLAIN.TXT"), expected);
  EXPECT_FALSE(platform.hasFile("NONE"));
}

TEST(BulletinFiles, EveryWriteOutButTheLastIsOneWhole512ByteBlock) {
  // Lines shorter than what is left of a block, ending on its edge, crossing it and spanning
  // several blocks. The k-th write refused shows what the k before it wrote.
  std::vector<std::string> lines;
  std::string expected;
  for (std::size_t i = 0; i < 60; ++i) {
    // Every seventh line has 706 to 755 bytes and so spans more than one block; the others have 0
    // to 119, the empty line included.
    const std::size_t length = i % 7 == 6 ? 700 + i : (i * 37) % 120;
    lines.emplace_back(length, static_cast<char>('a' + i % 26));
    expected += lines.back() + "\r\n";
  }
  // The 60 lines add up to 8906 bytes, 202 past a block edge, so this one gets 308 letters and a
  // line end, for a total of 9216 or 18 blocks. The subtraction is unsigned and needs a remainder
  // of at most 510; if the lengths above change, check that it still fits.
  lines.emplace_back(512 - expected.size() % 512 - 2, 'z');  // Ends exactly on a block edge.
  expected += lines.back() + "\r\n";
  ASSERT_EQ(expected.size() % 512, 0u);
  const std::size_t blocks = expected.size() / 512;
  for (std::size_t written = 0; written < blocks; ++written) {
    FakePlatform platform;
    platform.putFile("PLAIN.TXT", kOld);
    // The last argument is the number of writes let through before one is refused.
    platform.failCall(FakeCall::kWrite, "PLAIN", "Disk full", static_cast<int>(written));
    {
      BulletinFiles files(platform, bothBulletins("PLAIN.TXT", "NONE"), {});
      openBoth(files);
      expectFailure(
          [&] {
            // The refusal may surface while lines are handed over or at the finish, so both calls
            // belong inside the expected failure.
            for (const std::string& line : lines) files.writeBulletinLine(Bulletin::kPlain, line);
            files.finishBulletins();
          },
          "Disk full");
    }
    // Read after the scope has closed, so the destructor must not have added anything behind the
    // refused block. With 0 writes let through the file is empty rather than old: the cut comes
    // before the first write.
    EXPECT_EQ(platform.fileBytes("PLAIN.TXT"), expected.substr(0, 512 * written)) << written;
  }
  FakePlatform platform;
  BulletinFiles files(platform, bothBulletins("PLAIN.TXT", "NONE"), {});
  openBoth(files);
  for (const std::string& line : lines) files.writeBulletinLine(Bulletin::kPlain, line);
  files.finishBulletins();
  EXPECT_EQ(platform.fileBytes("PLAIN.TXT"), expected);
}

TEST(BulletinFiles, EachBulletinIsCompleteBeforeItsLockIsReleased) {
  FakePlatform platform;
  // The colour lock is the last to be released, so a failure there stops the run when both
  // bulletins must already be written out, yet before the closing step could do it for them.
  platform.failCall(FakeCall::kUnlock, "COLOUR", "Permission denied");
  BulletinFiles files(platform, bothBulletins(), {});
  openBoth(files);
  files.writeBulletinLine(Bulletin::kPlain, "plain");
  files.writeBulletinLine(Bulletin::kColour, "colour");
  expectFailure([&] { files.finishBulletins(); }, "Permission denied");
  EXPECT_EQ(platform.fileBytes("PLAIN.TXT"), "plain\r\n");
  EXPECT_EQ(platform.fileBytes("COLOUR.TXT"), "colour\r\n");
}

// Unlike destruction, closeEmpty carries out the pending cut even though no line was ever handed
// over.
TEST(BulletinFiles, ClosingWithoutLinesEmptiesEveryBulletin) {
  FakePlatform platform;
  platform.putFile("PLAIN.TXT", kOld);
  platform.putFile("COLOUR.TXT", kOld);
  BulletinFiles files(platform, bothBulletins(), {});
  openBoth(files);
  files.closeEmpty();
  EXPECT_TRUE(platform.hasFile("PLAIN.TXT"));
  EXPECT_EQ(platform.fileBytes("PLAIN.TXT"), "");
  EXPECT_EQ(platform.fileBytes("COLOUR.TXT"), "");
  EXPECT_EQ(platform.openFiles(), 0);
}

TEST(BulletinFiles, AFailedRunKeepsBulletinsThatGotNothingAndWritesWhatWasHandedOver) {
  FakePlatform platform;
  platform.putFile("PLAIN.TXT", kOld);
  platform.putFile("COLOUR.TXT", kOld);
  {
    BulletinFiles files(platform, bothBulletins(), {});
    openBoth(files);
    files.writeBulletinLine(Bulletin::kPlain, "handed over");
    // The run fails here: leaving the scope is the failure path's closing.
  }
  EXPECT_EQ(platform.fileBytes("PLAIN.TXT"), "handed over\r\n");
  // The cut is still pending for a bulletin that received no line, and the destructor leaves it
  // undone.
  EXPECT_EQ(platform.fileBytes("COLOUR.TXT"), kOld);
  EXPECT_EQ(platform.openFiles(), 0);
}

TEST(BulletinFiles, AFullMediumKeepsWhatItTookAndClosesTheBulletin) {
  FakePlatform platform;
  platform.putFile("PLAIN.TXT", kOld);
  // The first block of 512 fits and the second finds room for only 188 of its bytes, so that write
  // is taken in part and then fails.
  platform.limitWrites("PLAIN.TXT", 700);
  std::string expected;
  {
    BulletinFiles files(platform, bothBulletins("PLAIN.TXT", "NONE"), {});
    openBoth(files);
    expectFailure(
        [&] {
          for (int i = 0; i < 200; ++i) {
            const std::string line = "line " + std::to_string(i);
            expected += line + "\r\n";
            files.writeBulletinLine(Bulletin::kPlain, line);
          }
        },
        "Disk full");
    // The object is still alive at this point, so the failed write itself must have closed the
    // file, not the destructor.
    EXPECT_EQ(platform.openFiles(), 0) << "closed at once";
  }
  EXPECT_EQ(platform.fileBytes("PLAIN.TXT"), expected.substr(0, 700));
}

TEST(BulletinFiles, RefusalsComeBeforeAnythingIsTouched) {
  // The address tells which step refused: 3000:0010 for opening the plain bulletin, 3000:0030 for
  // opening the colour one, and 3000:0040 in the cases where the colour lock is refused.
  const struct {
    std::string plain;
    std::string colour;
    std::string message;
    std::string address;
    std::string drives = "";  ///< The system's drive letters: none on POSIX.
  } cases[] = {
      {"", "C.TXT", "Bad file name or number", "3000:0010"},
      {"P.TXT", "", "Bad file name or number", "3000:0030"},
      {"P*.TXT", "C.TXT", "Bad file name", "3000:0010"},
      {"P.TXT", "A;B", "Bad file name", "3000:0030"},
      {"LPT1:", "C.TXT", "Illegal function call", "3000:0010"},
      {"C:\\BBS\\P.TXT", "C.TXT", "Device unavailable", "3000:0010"},
      // Where drives exist, one that does not is unavailable and one that does is used.
      {"P.TXT", "d:C.TXT", "Device unavailable", "3000:0030", "C"},
      {"C:\\NOWHERE\\P.TXT", "C.TXT", "Path not found", "3000:0010", "C"},
      {"NOWHERE/P.TXT", "C.TXT", "Path not found", "3000:0010"},
      {"P.TXT", "p.txt", "File already open", "3000:0030"},
      {"P.TXT", ".\\P.TXT", "File already open", "3000:0030"},
      {"corv.inx", "C.TXT", "File already open", "3000:0010"},
      {"P.TXT", "./Corv.Dat", "File already open", "3000:0030"},
  };
  for (const auto& c : cases) {
    FakePlatform platform;
    for (const char letter : c.drives) platform.addDrive(letter);
    platform.putFile("CORV.INX", "index");
    platform.putFile("CORV.DAT", "messages");
    // The files must be put in place first, because the result of identify is dereferenced without
    // a check.
    const std::vector<FileIdentity> held = {*platform.identify("CORV.INX"),
                                            *platform.identify("CORV.DAT")};
    try {
      BulletinFiles files(platform, bothBulletins(c.plain, c.colour), held);
      openBoth(files);
      ADD_FAILURE() << c.plain << " / " << c.colour;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.what(), c.message) << c.plain << " / " << c.colour;
      EXPECT_EQ(failure.addressText(), c.address) << c.plain << " / " << c.colour;
    }
    EXPECT_EQ(platform.fileBytes("CORV.INX"), "index");
    // Holds in every row, since the colour bulletin is opened last. P.TXT is not checked: where
    // the colour name is refused, the plain bulletin has already been opened and so created.
    EXPECT_FALSE(platform.hasFile("C.TXT"));
    EXPECT_EQ(platform.openFiles(), 0);
  }
}

TEST(BulletinFiles, ALockHeldElsewhereLeavesThatFileAsItWas) {
  FakePlatform platform;
  platform.putFile("COLOUR.TXT", kOld);
  platform.holdLock("COLOUR.TXT");
  try {
    BulletinFiles files(platform, bothBulletins(), {});
    openBoth(files);
    ADD_FAILURE();
  } catch (const Failure& failure) {
    EXPECT_EQ(std::string(failure.what()), "Permission denied");
    EXPECT_EQ(failure.addressText(), "3000:0040");
  }
  EXPECT_EQ(platform.fileBytes("COLOUR.TXT"), kOld);
  // The plain bulletin was opened, and thereby created, before the colour lock was tried, and it
  // stays behind as an empty file.
  EXPECT_TRUE(platform.hasFile("PLAIN.TXT"));
  EXPECT_EQ(platform.openFiles(), 0);
}

TEST(BulletinFiles, RefusalsComeInTheirOrder) {
  // Each set-up breaks two rules; the first in the order name checks, link owner, not a
  // regular file, read-only, "File already open", lock gives the message. Nothing is cut.
  const struct {
    const char* why;
    std::function<void(FakePlatform&)> arrange;
    std::string plain;
    std::string colour;
    std::string message;
    std::string address;
  } cases[] = {
      {"a bad name before the link of another user there",
       [](FakePlatform& p) { p.putLink("L?.TXT", "SHADOW", LinkOwner::kOther); }, "L?.TXT", "C.TXT",
       "Bad file name", "3000:0010"},
      {"the link of another user before the device it leads to",
       [](FakePlatform& p) {
         p.putSpecial("TTY", FakeKind::kCharacterDevice);
         p.putLink("L.TXT", "TTY", LinkOwner::kOther);
       },
       "L.TXT", "C.TXT", "Path/File access error", "3000:0010"},
      {"a device before its missing write bits",
       [](FakePlatform& p) {
         p.putSpecial("TAPE", FakeKind::kBlockDevice);
         p.makeReadOnly("TAPE");
         p.putLink("L.TXT", "TAPE", LinkOwner::kRoot);
       },
       "P.TXT", "L.TXT", "Device unavailable", "3000:0030"},
      {"read-only before the standard output that it is",
       [](FakePlatform& p) {
         p.makeReadOnly("/LOGS/RUN.LOG");
         p.putLink("L.TXT", "/LOGS/RUN.LOG", LinkOwner::kRunningUser);
       },
       "L.TXT", "C.TXT", "Path/File access error", "3000:0010"},
      {"standard output before its lock", [](FakePlatform& p) { p.holdLock("/LOGS/RUN.LOG"); },
       "/dev/stdout", "C.TXT", "File already open", "3000:0010"},
      {"the message file before its lock", [](FakePlatform& p) { p.holdLock("CORV.DAT"); }, "P.TXT",
       "./corv.dat", "File already open", "3000:0030"},
      {"the lock last", [](FakePlatform& p) { p.holdLock("C.TXT"); }, "P.TXT", "C.TXT",
       "Permission denied", "3000:0040"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    FakePlatform platform;
    platform.putFile("CORV.INX", "index");
    platform.putFile("CORV.DAT", "messages");
    platform.putFile("P.TXT", kOld);
    platform.putFile("C.TXT", kOld);
    platform.putFile("SHADOW", "shadow");
    platform.putFolder("/LOGS");
    platform.putFile("/LOGS/RUN.LOG", "log");
    // Makes the log descriptor 1, standard output, which BulletinFiles must refuse under whatever
    // name leads to it.
    platform.setStandardFile(1, "/LOGS/RUN.LOG");
    platform.putFolder("/dev");
    platform.putLink("/dev/stdout", "/LOGS/RUN.LOG", LinkOwner::kRoot);
    // Runs after the common files exist, because the set-ups lock them, link to them or take away
    // their write permission.
    c.arrange(platform);
    const std::vector<FileIdentity> held = {*platform.identify("CORV.INX"),
                                            *platform.identify("CORV.DAT")};
    try {
      BulletinFiles files(platform, bothBulletins(c.plain, c.colour), held);
      openBoth(files);
      ADD_FAILURE() << "not refused";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.what(), c.message);
      EXPECT_EQ(failure.addressText(), c.address);
      EXPECT_FALSE(failure.note().empty()) << "standard error is told which file, and why";
    }
    for (const char* name : {"P.TXT", "C.TXT"}) EXPECT_EQ(platform.fileBytes(name), kOld);
    EXPECT_EQ(platform.fileBytes("SHADOW"), "shadow");
    EXPECT_EQ(platform.fileBytes("/LOGS/RUN.LOG"), "log");
    EXPECT_EQ(platform.fileBytes("CORV.DAT"), "messages");
    EXPECT_EQ(platform.openFiles(), 0);
  }
}

TEST(BulletinFiles, TheFileActuallyOpenedIsComparedWithTheFilesHeld) {
  // Between the checks of the path and the open, a second name takes the bulletin's place: of
  // the index (a hard link that the board's account may make of the index it owns) for the
  // plain bulletin, of the plain bulletin for the colour one.
  for (const std::string swapped : {"P.TXT", "C.TXT"}) {
    SCOPED_TRACE(swapped);
    FakePlatform platform;
    platform.putFile("CORV.INX", "index");
    platform.putFile("P.TXT", kOld);
    platform.putFile("C.TXT", kOld);
    // The hook swaps the file only when the chosen path is opened, so checks made on the path
    // beforehand still see the ordinary bulletin. Only the identity of the opened file can reveal
    // the swap.
    platform.onOpen([&](const std::string& path) {
      if (path != swapped) return;
      platform.putHardLink(path, path == "P.TXT" ? "CORV.INX" : "P.TXT");
    });
    try {
      BulletinFiles files(platform, bothBulletins("P.TXT", "C.TXT"),
                          {*platform.identify("CORV.INX")});
      openBoth(files);
      // Reached only if the swap goes unnoticed; it would then empty the file behind the second
      // name, and the byte checks below would show the damage.
      files.closeEmpty();
      ADD_FAILURE() << "not refused";
    } catch (const Failure& failure) {
      EXPECT_EQ(std::string(failure.what()), "File already open");
      EXPECT_EQ(failure.addressText(), swapped == "P.TXT" ? "3000:0010" : "3000:0030");
    }
    EXPECT_EQ(platform.fileBytes("CORV.INX"), "index");
    // With C.TXT swapped this looks at P.TXT, the very file the second name leads to, which must
    // keep its old text although it was already open as the plain bulletin.
    EXPECT_EQ(platform.fileBytes(swapped == "P.TXT" ? "C.TXT" : "P.TXT"), kOld);
    EXPECT_EQ(platform.openFiles(), 0);
  }
}

}  // namespace
}  // namespace corvwait
