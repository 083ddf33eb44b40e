/*
 * Checks against a fake file system that opening through the looking platform reports and refuses
 * what a run's own open would, while the fake's files stay as they were. The tests arrange files
 * on the fake, wrap it in a LookingPlatform and open through the same helpers whether the platform
 * underneath is real or looked at. The wrapper keeps a reference to the fake, so the fake is
 * declared first and outlives it. lastLook() is overwritten by the next successful open for
 * writing, so it is read before another file is opened.
 */
#include "run/looking_platform.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "base/failure.h"
#include "platform/file_rules.h"
#include "support/fake_platform.h"

namespace corvwait {
namespace {

// Borrows the text without copying it, so the text must outlive the span.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Takes the buffer's length from size() and makes a single read from offset 0; a read that returns
// less shortens the string, and an empty file gives "".
std::string readAll(File& file) {
  std::string bytes(static_cast<std::size_t>(file.size()), '\0');
  const std::size_t got =
      file.readAt(0, {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
  bytes.resize(got);
  return bytes;
}

TEST(LookingPlatform, ABulletinIsLookedAtAndNothingOfItChanges) {
  FakePlatform platform;
  platform.putFile("PLAIN.TXT", "old");
  // The holder is asked for when the file is opened, so the lock must be in place before
  // openOutputFile.
  platform.holdLock("PLAIN.TXT");
  LookingPlatform looking(platform);
  const auto file = openOutputFile(looking, "plain.txt", message::kTooManyFiles);
  ASSERT_TRUE(looking.lastLook());
  EXPECT_TRUE(looking.lastLook()->exists);
  EXPECT_EQ(looking.lastLook()->lockedBy, "another process");
  // An existing file answers with its real identity, so it can still be compared with files
  // identified outside the looking platform.
  EXPECT_EQ(file->identity(), platform.identify("PLAIN.TXT"));
  try {
    file->lock();
    // Reached when lock() returns instead of throwing; ADD_FAILURE records the failure without
    // throwing, so the test goes on.
    ADD_FAILURE() << "locked";
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(), "Permission denied");
    EXPECT_EQ(failure.note(), "cannot lock /door/PLAIN.TXT: locked by another process");
  }
  file->truncate();
  file->write(bytesOf("new text"));
  file->unlock();
  EXPECT_EQ(platform.fileBytes("PLAIN.TXT"), "old");
  // Expected false although holdLock was called above: what counts here is a lock taken through
  // the opened file.
  EXPECT_FALSE(platform.isLocked("PLAIN.TXT"));
}

TEST(LookingPlatform, AFileARunWouldCreateIsNotMadeAndHasOneIdentityForEverySpelling) {
  FakePlatform platform;
  platform.putFolder("OUT");
  platform.putFile("OLD.TXT", "");
  LookingPlatform looking(platform);
  const auto first = openOutputFile(looking, "out/new.txt", message::kTooManyFiles);
  ASSERT_TRUE(looking.lastLook());
  EXPECT_FALSE(looking.lastLook()->exists);
  EXPECT_FALSE(looking.lastLook()->lockedBy);
  // The folder is spelled in another case and with another separator. wouldCreate cuts at the last
  // "/" or "\", identifies the folder and compares the name as text, so this open finds the key of
  // the first and gets its index 0, while other.txt gets index 1.
  const auto again = openOutputFile(looking, "OUT\\new.txt", message::kTooManyFiles);
  const auto other = openOutputFile(looking, "out/other.txt", message::kTooManyFiles);
  const auto existing = openOutputFile(looking, "old.txt", message::kTooManyFiles);
  EXPECT_EQ(first->identity(), again->identity());
  EXPECT_NE(first->identity(), other->identity());
  // The identity of a file not yet made carries the device number kCreatedDevice, which keeps it
  // apart from that of a file on disk.
  EXPECT_NE(first->identity(), existing->identity());
  EXPECT_NO_THROW(first->lock());
  EXPECT_FALSE(platform.hasFile("OUT/NEW.TXT"));
  EXPECT_FALSE(platform.hasFile("OUT/OTHER.TXT"));
}

TEST(LookingPlatform, TheMessageBaseReadsAsARunFindsItAndAMissingFileAsEmpty) {
  FakePlatform platform;
  platform.putFile("CORV.INX", "index bytes");
  LookingPlatform looking(platform);
  const auto index = openOrCreate(looking, "CORV.INX", Access::kReadWrite, "Other");
  EXPECT_EQ(readAll(*index), "index bytes");
  // With no file behind it, the opened object reports size 0 and reads 0 bytes, so a caller sees
  // an empty base without one being created.
  const auto messages = openOrCreate(looking, "CORV.DAT", Access::kReadWrite, "Other");
  EXPECT_EQ(messages->size(), 0u);
  EXPECT_EQ(readAll(*messages), "");
  EXPECT_FALSE(platform.hasFile("CORV.DAT"));
}

TEST(LookingPlatform, AnOpenForWritingMeetsTheRunsRefusals) {
  const struct {
    const char* why;
    std::function<void(FakePlatform&)> arrange;
    std::string message;
    // The path used unless a case gives its own; the missing folder is the case that does.
    std::string path = "PLAIN.TXT";
  } cases[] = {
      {"a device", [](FakePlatform& p) { p.putSpecial("PLAIN.TXT", FakeKind::kFifo); },
       "Device unavailable"},
      {"a read-only file",
       [](FakePlatform& p) {
         p.putFile("PLAIN.TXT", "");
         p.makeReadOnly("PLAIN.TXT");
       },
       "Path/File access error"},
      {"a link of another user",
       [](FakePlatform& p) {
         p.putFile("ELSEWHERE.TXT", "");
         p.putLink("PLAIN.TXT", "ELSEWHERE.TXT", LinkOwner::kOther);
       },
       "Path/File access error"},
      {"a link to nothing",
       [](FakePlatform& p) { p.putLink("PLAIN.TXT", "GONE.TXT", LinkOwner::kRoot); },
       "File not found"},
      {"a missing folder", [](FakePlatform&) {}, "Path not found", "gone/PLAIN.TXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    FakePlatform platform;
    c.arrange(platform);
    LookingPlatform looking(platform);
    const std::string& path = c.path;
    std::string real;
    try {
      // The plain open runs first to prove that the expected message is the run's own. If it
      // succeeded, real would stay empty and the comparison below would fail.
      openOutputFile(platform, path, message::kTooManyFiles);
    } catch (const Failure& failure) {
      real = failure.what();
    }
    EXPECT_EQ(real, c.message) << "the run's own open";
    try {
      openOutputFile(looking, path, message::kTooManyFiles);
      ADD_FAILURE() << "opened";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.what(), c.message);
    }
    // openFile sets the look after the target's open has returned, and looking is new for this
    // case, so a refusal leaves it empty.
    EXPECT_FALSE(looking.lastLook());
  }
}

}  // namespace
}  // namespace corvwait
