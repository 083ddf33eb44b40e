/*
 * Checks the opening rules first alone and then through the functions that use them. The
 * OpeningRules tests hand made-up EntryStatus values straight to judge, which needs no platform
 * and reaches types that are hard to set up on a real system. The FileRules tests go through a
 * FakePlatform, so they also cover how the open functions choose role, access and what happens to
 * a missing file. Refusals are compared by message and note, since both are part of what the rules
 * promise.
 */
#include "platform/file_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "support/fake_platform.h"

namespace corvwait {
namespace {

// The running user in these tests. It differs from 0 and from the 4242 of the foreign links, so
// the three cases of link ownership stay distinct.
constexpr std::uint32_t kRunner = 1000;
// Made-up words, so a note that contains them shows that the rules take the wording from outside.
constexpr ReadOnlyWords kWords{"its mark", "the mark is gone (unmark)"};

// A file entry as the rules see it after the open; opened = false makes it the look before the
// open.
EntryStatus file(FileType type, bool readOnly = false, bool opened = true) {
  EntryStatus entry;
  entry.kind = EntryKind::kFile;
  entry.path = "/door/BLT.TXT";
  entry.type = type;
  entry.readOnly = readOnly;
  entry.opened = opened;
  return entry;
}

// The type is left alone, because judge decides on a link by its owner.
EntryStatus link(std::uint32_t owner) {
  EntryStatus entry;
  entry.kind = EntryKind::kLink;
  entry.path = "/door/BLT.TXT";
  entry.owner = owner;
  return entry;
}

TEST(OpeningRules, EachEntryGetsTheFailureAndTheNoteOfItsRule) {
  // A device's name is judged before anything is opened, and its note quotes the path and ends in
  // the platform's own reason.
  EntryStatus deviceName = file(FileType::kDeviceName, false, false);
  deviceName.path = "nul";
  deviceName.reason = "the system's words";
  // One row per outcome. Role and access vary along with the entry because both change the result:
  // the role appears in the note on a device, and the access decides whether a read-only mark
  // matters.
  const struct {
    const char* why;
    FileRole role;
    Access access;
    EntryStatus entry;
    std::string message;  // Empty: the entry passes.
    std::string note;
  } cases[] = {
      {"a regular file", FileRole::kBulletin, Access::kWrite, file(FileType::kRegular), "", ""},
      {"a link of the running user", FileRole::kBulletin, Access::kWrite, link(kRunner), "", ""},
      {"a link of root", FileRole::kMessageBaseFile, Access::kReadWrite, link(0), "", ""},
      {"a link of another user", FileRole::kConfiguration, Access::kRead, link(4242),
       "Path/File access error",
       "/door/BLT.TXT: a symbolic link owned by user 4242, not followed (only links of root or "
       "of the user running corvwait are)"},
      {"a folder", FileRole::kBulletin, Access::kWrite, file(FileType::kFolder),
       "Path/File access error", "cannot open /door/BLT.TXT: it is a folder, not a file"},
      {"a character device, looked at before the open", FileRole::kBulletin, Access::kWrite,
       file(FileType::kCharacterDevice, false, false), "Device unavailable",
       "cannot open /door/BLT.TXT: it is a character device, and a bulletin must be a regular "
       "file"},
      {"a FIFO as a message base file", FileRole::kMessageBaseFile, Access::kReadWrite,
       file(FileType::kFifo), "Device unavailable",
       "cannot open /door/BLT.TXT: it is a FIFO, and a message base file must be a regular file"},
      {"a socket as the configuration", FileRole::kConfiguration, Access::kRead,
       file(FileType::kSocket), "Device unavailable",
       "cannot open /door/BLT.TXT: it is a socket, and the configuration must be a regular file"},
      {"a pipe's handle", FileRole::kBulletin, Access::kWrite, file(FileType::kPipe),
       "Device unavailable",
       "cannot open /door/BLT.TXT: it is a pipe, and a bulletin must be a regular file"},
      {"a device's name, shown as written", FileRole::kBulletin, Access::kWrite, deviceName,
       "Device unavailable", "cannot open \"nul\": the system's words"},
      {"a read-only file to write, in the system's words", FileRole::kBulletin, Access::kWrite,
       file(FileType::kRegular, true), "Path/File access error",
       "cannot open /door/BLT.TXT: it is read-only (its mark); corvwait does not write it until "
       "the mark is gone (unmark)"},
      {"a read-only file to read and write", FileRole::kMessageBaseFile, Access::kReadWrite,
       file(FileType::kRegular, true, false), "Path/File access error",
       "cannot open /door/BLT.TXT: it is read-only (its mark); corvwait does not write it until "
       "the mark is gone (unmark)"},
      {"a read-only file only read", FileRole::kMessageBaseFile, Access::kRead,
       file(FileType::kRegular, true), "", ""},
      {"a read-only device: the device is what is told", FileRole::kBulletin, Access::kWrite,
       file(FileType::kBlockDevice, true), "Device unavailable",
       "cannot open /door/BLT.TXT: it is a block device, and a bulletin must be a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Fresh rules for each row, without a caller's check, so what is thrown comes from the rules
    // themselves.
    OpeningRules rules(c.role, c.access, kRunner, kWords);
    try {
      rules.judge(c.entry);
      // Reached when judge returns: a row that expects a refusal fails here, as its message is not
      // empty. A row that expects a pass but is refused fails in the handler instead, where what()
      // is compared with "".
      EXPECT_EQ(c.message, "") << "passed";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.what(), c.message);
      EXPECT_EQ(failure.note(), c.note);
    }
  }
}

/// Notes what it is shown, and refuses the entries of one kind.
class CallersCheck final : public EntryCheck {
 public:
  // With no kind given, refused_ is empty and equals no entry's kind, so the check just records.
  explicit CallersCheck(std::optional<EntryKind> refused = std::nullopt) : refused_(refused) {}
  void judge(const EntryStatus& entry) override {
    // Recorded before the throw, so seen also holds the entry that was refused. An empty seen
    // therefore means that the check was not asked at all.
    seen.push_back(entry.kind);
    if (entry.kind == refused_) throw Failure("the caller's refusal");
  }
  std::vector<EntryKind> seen;

 private:
  std::optional<EntryKind> refused_;
};

TEST(OpeningRules, TheCallersCheckSeesFoldersLinksAndTheOpenedFileInTheRunsOrder) {
  // Refuses nothing, so the walk runs to its end and seen shows which entries were passed on, and
  // in which order.
  CallersCheck check;
  OpeningRules rules(FileRole::kConfiguration, Access::kRead, kRunner, kWords, &check);
  EntryStatus folder;
  folder.kind = EntryKind::kFolder;
  rules.judge(folder);
  rules.judge(link(0));
  rules.judge(file(FileType::kRegular, false, false));  // The look before the open: not shown.
  rules.judge(file(FileType::kRegular));
  EXPECT_EQ(check.seen,
            (std::vector<EntryKind>{EntryKind::kFolder, EntryKind::kLink, EntryKind::kFile}));

  // The caller's word on a link comes before the rule's own; a file is the rules' first.
  CallersCheck refusesLinks(EntryKind::kLink);
  // Both sides would refuse this link: the check because of its kind, the rules because user 4242
  // is neither root nor kRunner. The message tells which of them spoke first.
  OpeningRules linkFirst(FileRole::kConfiguration, Access::kRead, kRunner, kWords, &refusesLinks);
  // The inner handler compares the text and throws again, so the test also fails when nothing is
  // thrown.
  EXPECT_THROW(
      {
        try {
          linkFirst.judge(link(4242));
        } catch (const Failure& failure) {
          EXPECT_STREQ(failure.what(), "the caller's refusal");
          throw;
        }
      },
      Failure);
  CallersCheck refusesFiles(EntryKind::kFile);
  // The check would refuse any file, yet the FIFO must be reported as a device and the check must
  // not have been asked.
  OpeningRules fileFirst(FileRole::kConfiguration, Access::kRead, kRunner, kWords, &refusesFiles);
  try {
    fileFirst.judge(file(FileType::kFifo));
    ADD_FAILURE() << "passed";
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(), "Device unavailable");
    EXPECT_TRUE(refusesFiles.seen.empty());
  }
}

TEST(FileRules, TheFakesFilesAreRefusedByTheProductsRules) {
  // The fake only says what each file is; every refusal and its note are the rules'.
  FakePlatform platform;
  platform.putSpecial("MODEM", FakeKind::kCharacterDevice);
  platform.putFile("CORV.INX", "");
  platform.makeReadOnly("CORV.INX");
  platform.putFile("TARGET.TXT", "");
  // The fake gives this link to user 4242, as the note expected below shows; the link of root to
  // the same target is there for contrast.
  platform.putLink("THEIRS.TXT", "TARGET.TXT", LinkOwner::kOther);
  platform.putLink("ROOTS.TXT", "TARGET.TXT", LinkOwner::kRoot);
  // Turns an open into text: "opened", or the message and the note. The File that an open returns
  // is dropped at once, which closes it.
  const auto refusal = [&](auto open) -> std::string {
    try {
      open();
    } catch (const Failure& failure) {
      return std::string(failure.what()) + " / " + failure.note();
    }
    return "opened";
  };
  // The lower-case name finds MODEM, and the note shows the path as the platform resolved it, not
  // as the caller wrote it.
  EXPECT_EQ(refusal([&] { openOutputFile(platform, "modem", "Too many files"); }),
            "Device unavailable / cannot open /door/MODEM: it is a character device, and a "
            "bulletin must be a regular file");
  // The same text as for openOutputFile: an inspection must foresee the refusal that a run would
  // meet.
  EXPECT_EQ(refusal([&] { inspectOutputFile(platform, "modem", "Too many files"); }),
            "Device unavailable / cannot open /door/MODEM: it is a character device, and a "
            "bulletin must be a regular file");
  // The same file is refused for kReadWrite here and opened for kRead just below, so the access
  // makes the difference and not the mark alone.
  EXPECT_EQ(refusal([&] { openOrCreate(platform, "corv.inx", Access::kReadWrite, "Other"); }),
            "Path/File access error / cannot open /door/CORV.INX: it is read-only (no write "
            "permission bit); corvwait does not write it until it has one (chmod u+w)");
  EXPECT_EQ(refusal([&] { openExisting(platform, "corv.inx", Access::kRead, "Other"); }), "opened");
  EXPECT_EQ(refusal([&] { openExisting(platform, "theirs.txt", Access::kRead, "Other"); }),
            "Path/File access error / /door/THEIRS.TXT: a symbolic link owned by user 4242, not "
            "followed (only links of root or of the user running corvwait are)");
  EXPECT_EQ(refusal([&] { openOutputFile(platform, "roots.txt", "Too many files"); }), "opened");
  // Neither the refused opens nor the successful ones may leave a file open.
  EXPECT_EQ(platform.openFiles(), 0);
}

TEST(FileRules, AnInspectionCreatesNothingAndTellsWhoHoldsALock) {
  FakePlatform platform;
  platform.putFile("HELD.TXT", "old");
  platform.holdLock("HELD.TXT");
  // A lock held elsewhere is reported in the state and does not make the inspection fail.
  const OutputFileState held = inspectOutputFile(platform, "held.txt", "Too many files");
  EXPECT_TRUE(held.exists);
  EXPECT_EQ(held.lockedBy, "another process");
  // The inspection opens for writing, so the old bytes show that it did not cut the file.
  EXPECT_EQ(platform.fileBytes("HELD.TXT"), "old");

  // A missing file is a normal answer here, not a Failure, and it must still be missing
  // afterwards.
  const OutputFileState missing = inspectOutputFile(platform, "new.txt", "Too many files");
  EXPECT_FALSE(missing.exists);
  EXPECT_FALSE(missing.lockedBy);
  EXPECT_FALSE(platform.hasFile("NEW.TXT"));
  EXPECT_EQ(platform.openFiles(), 0);
}

}  // namespace
}  // namespace corvwait
