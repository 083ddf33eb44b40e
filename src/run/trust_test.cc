/*
 * Checks the trust rules at two levels against a fake platform. A table of single entries goes
 * straight to judge, which shows the verdict and the note for each combination of kind, owner and
 * mode. A whole run and a whole --check then start in a folder owned by another account, which
 * shows that the refusal reaches the user and comes before the configuration is read.
 */
#include "run/trust.h"

#include <gtest/gtest.h>

#include <string>

#include "base/failure.h"
#include "run/driver.h"
#include "support/fake_platform.h"

namespace corvwait {
namespace {

// Both ids are nonzero, as owner 0 would pass as root. The expected notes below spell these
// numbers out, so a change here has to be made there too.
constexpr std::uint32_t kRunner = 1000;
constexpr std::uint32_t kOther = 1001;
constexpr std::uint32_t kSharedGroup = 100;

// The default group carries the runner's number and is not passed to shareGroup, so a group write
// bit passes unless a row names kSharedGroup. Folders and links get the same path as files, since
// judge goes by kind and not by name.
EntryStatus entry(EntryKind kind, std::uint32_t owner, std::uint32_t mode,
                  std::uint32_t group = kRunner) {
  EntryStatus status;
  status.kind = kind;
  status.path = "/door/CORVWAIT.CFG";
  status.owner = owner;
  status.group = group;
  status.mode = mode;
  return status;
}

TEST(ConfigurationTrust, OwnersAndWriteBits) {
  FakePlatform platform;
  platform.setRunningUser(kRunner);
  platform.shareGroup(kSharedGroup);
  ConfigurationTrust trust(platform);
  const struct {
    const char* why;
    EntryStatus status;
    const char* refusal;  // What the note says, nullptr for an entry that passes.
  } cases[] = {
      {"the runner's file", entry(EntryKind::kFile, kRunner, 0644), nullptr},
      {"root's folder", entry(EntryKind::kFolder, 0, 0755), nullptr},
      {"root's link, whatever its mode", entry(EntryKind::kLink, 0, 0777), nullptr},
      {"another account's file", entry(EntryKind::kFile, kOther, 0600),
       "/door/CORVWAIT.CFG belongs to user 1001 (mode 0600) and corvwait runs as user 1000: "
       "chown 1000 /door/CORVWAIT.CFG, or run corvwait as user 1001"},
      {"another account's link", entry(EntryKind::kLink, kOther, 0777), "belongs to user 1001"},
      {"another account's folder", entry(EntryKind::kFolder, kOther, 0755), "belongs to user 1001"},
      {"a file every account may write", entry(EntryKind::kFile, kRunner, 0666),
       "/door/CORVWAIT.CFG (owner user 1000, mode 0666) may be changed by every account: chmod "
       "o-w /door/CORVWAIT.CFG"},
      {"a folder every account may write", entry(EntryKind::kFolder, 0, 0777),
       "may be changed by every account"},
      {"a sticky folder every account may write", entry(EntryKind::kFolder, 0, 01777), nullptr},
      {"a sticky folder of another account", entry(EntryKind::kFolder, kOther, 01777),
       "belongs to user 1001"},
      {"a sticky bit on a file waives nothing", entry(EntryKind::kFile, kRunner, 01666),
       "may be changed by every account"},
      {"a group write bit of a user-private group", entry(EntryKind::kFolder, kRunner, 0775),
       nullptr},
      {"a group write bit of a group with members",
       entry(EntryKind::kFile, kRunner, 0664, kSharedGroup),
       "may be changed by the members of group 100, which has members besides user 1000: "
       "chmod g-w /door/CORVWAIT.CFG"},
  };
  // One trust object serves all rows, as judge keeps nothing from one entry to the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    try {
      trust.judge(c.status);
      // Reached only when judge did not throw, so a row that expects a refusal fails here.
      EXPECT_EQ(c.refusal, nullptr) << "passed";
    } catch (const Failure& failure) {
      // ASSERT rather than EXPECT: the find below must not be given a null pointer. It leaves the
      // test, so later rows are not judged.
      ASSERT_NE(c.refusal, nullptr) << failure.note();
      EXPECT_STREQ(failure.what(), message::kPathFileAccessError);
      EXPECT_EQ(failure.addressText(), "1000:0050");
      EXPECT_TRUE(
          failure.note().starts_with("the configuration is not read, as another account "
                                     "could have changed it: "))
          << failure.note();
      // A substring match, so a row may quote just the part of the note that matters to it.
      EXPECT_NE(failure.note().find(c.refusal), std::string::npos) << failure.note();
    }
  }
}

TEST(ConfigurationTrust, ARunAndItsCheckRefuseBeforeReadingAByte) {
  for (const bool check : {false, true}) {
    SCOPED_TRACE(check ? "--check" : "the run");
    FakePlatform platform;
    platform.putFile("C.CFG", "Main\r\n\r\n\r\n\r\nPLAIN.TXT\r\nNONE\r\n");
    platform.putFile("CORV.INX", "");
    platform.putFile("CORV.DAT", "");
    // The empty path stands for the current folder, which the note shows as /door. The file itself
    // gets no foreign owner here: the folder alone must bring the refusal.
    platform.setOwnership("", 1001, 1001, 0755);  // the current folder, another account's
    platform.setCommandTail(check ? "--check C.CFG" : "C.CFG");
    // The same refusal ends a check with 2 and a run with 255.
    EXPECT_EQ(runCorvwait(platform), check ? 2 : 255);
    EXPECT_NE(platform.output().find("Path/File access error in module CORVWAIT at address "
                                     "1000:0050"),
              std::string::npos)
        << platform.output();
    // The error line is in the ordinary output both times, but the ownership note moves: a check
    // prints it there too, a run sends it to the error output.
    EXPECT_NE((check ? platform.output() : platform.errorOutput())
                  .find("/door belongs to user 1001 (mode 0755) and corvwait runs as user 1000"),
              std::string::npos);
    EXPECT_FALSE(platform.hasFile("PLAIN.TXT"));
    // Looks at the recorded reads, because a refusal after reading would give the same status and
    // messages.
    for (const auto& [path, offset] : platform.reads()) {
      EXPECT_NE(path, "C.CFG") << "a byte of the configuration was read";
    }
  }
}

}  // namespace
}  // namespace corvwait
