/*
 * Runs openWalked against real files, links, a FIFO and a pipe, most of them made in a temporary
 * folder that goes with the test. Four of the five tests go through openUnderRules, which judges
 * the walk with OpeningRules for the effective user; the other passes an EntryLog, to see what is
 * shown and in which order. A success is proved by comparing the inode of the descriptor with that
 * of the expected file, a refusal by the message and note of the Failure.
 */
#include "platform/posix_open.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/failure.h"
#include "platform/file_rules.h"

namespace corvwait {
namespace {

/// A fresh folder under the system's temporary folder, removed with everything in it.
class Folder {
 public:
  Folder() {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp writes the final name over the X's, so the pattern has to be a writable string. An
    // empty TMPDIR counts as unset.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvwait-open-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // The temporary folder may itself be reached through a link. Resolving it here leaves the
    // test's own links as the ones a walk meets, and lets paths be compared as text.
    path_ = std::filesystem::canonical(pattern).string();
  }
  ~Folder() {
    // The overload with an error code reports a failed removal there instead of throwing out of
    // the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy's destructor would remove the folder while the other object still uses it.
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // An empty name gives the folder's path with a separator at its end, which one of the refusal
  // cases needs.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // The target is stored as written: a relative one counts from the link's own folder, and it may
  // name nothing.
  void link(const std::string& target, const std::string& name) const {
    std::filesystem::create_symlink(target, *this / name);
  }
  void write(const std::string& name) const {
    // Missing parent folders are made first, so "sub/TARGET" also brings "sub" into being for
    // links added later.
    std::filesystem::create_directories(std::filesystem::path(*this / name).parent_path());
    if (FILE* file = std::fopen((*this / name).c_str(), "w")) std::fclose(file);
  }

 private:
  std::string path_;
};

/// The walk judged by the rules of a file the run writes or reads, as the run opens one.
Descriptor openUnderRules(const std::string& path, FileRole role, Access access, IfMissing missing,
                          std::string_view otherRefusal) {
  OpeningRules rules(role, access, static_cast<std::uint32_t>(geteuid()), kPosixReadOnlyWords);
  return openWalked(path, {access, missing, otherRefusal}, rules);
}

Descriptor openBulletin(const std::string& path) {
  // The last argument is the message for a refusal that has none of its own; the loop of links
  // below ends in it.
  return openUnderRules(path, FileRole::kBulletin, Access::kWrite, IfMissing::kCreate,
                        "Too many files");
}

ino_t inodeOf(int fd) {
  struct stat status;
  return fstat(fd, &status) == 0 ? status.st_ino : 0;
}

ino_t inodeOf(const std::string& path) {
  struct stat status;
  // stat follows links, so a path through a link yields the inode of the file at its end.
  return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

TEST(OpenOutputDescriptor, LinksAreFollowedOneByOneFromTheirOwnFolders) {
  // BLT.TXT -> sub/HOP -> TARGET: the second link's relative target lies in sub, not beside
  // BLT.TXT; an absolute target is taken as it is.
  Folder folder;
  folder.write("sub/TARGET");
  // A decoy: a walk that took sub/HOP's target from the outer folder would open this file, and the
  // inodes would differ.
  folder.write("TARGET");
  folder.link("sub/HOP", "BLT.TXT");
  folder.link("TARGET", "sub/HOP");
  folder.link(folder / "sub/TARGET", "ABSOLUTE");
  for (const char* name : {"BLT.TXT", "ABSOLUTE"}) {
    const Descriptor opened = openBulletin(folder / name);
    ASSERT_TRUE(opened.valid()) << name;
    EXPECT_EQ(inodeOf(opened.get()), inodeOf(folder / "sub/TARGET")) << name;
  }
}

TEST(OpenOutputDescriptor, RefusesWhatIsNoFileToWrite) {
  Folder folder;
  // Both ends stay open until the loop is done, because one case names the write end through
  // /proc/self/fd.
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const struct {
    const char* why;
    // Called just before its case is opened, so the shared folder fills up case by case and names
    // must not clash.
    std::function<std::string()> arrange;  // Returns the path to open.
    std::string message;
  } cases[] = {
      {"a loop of links",
       [&] {
         folder.link("B", "A");
         folder.link("A", "B");
         return folder / "A";
       },
       "Too many files"},
      {"a folder",
       [&] {
         folder.link(".", "HERE");
         return folder / "HERE";
       },
       "Path/File access error"},
      {"nothing, through a missing folder",
       [&] {
         // The request allows creating a file, yet the missing "gone" must be neither made nor
         // written through; the check after the loop confirms it.
         folder.link("gone/BLT.TXT", "GONE");
         return folder / "GONE";
       },
       "File not found"},
      {"the kernel's own link to a pipe, whose text names no file",
       [&] { return "/proc/self/fd/" + std::to_string(pipeEnds[1]); }, "Device unavailable"},
      {"a path to a folder, ending in a separator", [&] { return folder / ""; },
       "Path/File access error"},
      {"a path through a file, ending in a separator",
       [&] {
         folder.write("FILE");
         return folder / "FILE/";
       },
       "Path not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string path = c.arrange();
    // Where the system has no /proc/self/fd, this one case is passed over and the rest still run.
    if (path.starts_with("/proc/") && !std::filesystem::exists("/proc/self/fd")) continue;
    try {
      openBulletin(path);
      ADD_FAILURE() << "opened";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.what(), c.message);
      // The note names the file, made absolute, and why it was refused.
      EXPECT_TRUE(failure.note().starts_with("cannot ")) << failure.note();
      EXPECT_NE(failure.note().find(": "), std::string::npos) << failure.note();
    }
  }
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  EXPECT_FALSE(std::filesystem::exists(folder / "gone")) << "nothing is made through a link";
}

TEST(OpenOutputDescriptor, ALinkOfAnotherUserFurtherOnIsRefusedToo) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  Folder folder;
  folder.write("TARGET");
  folder.link("HOP", "BLT.TXT");
  folder.link("TARGET", "HOP");
  // lchown changes the link itself, where chown would change TARGET. A group of -1 leaves the
  // group as it is.
  if (lchown((folder / "HOP").c_str(), 65534, static_cast<gid_t>(-1)) != 0) {
    GTEST_SKIP() << "no lchown here";
  }
  try {
    openBulletin(folder / "BLT.TXT");
    ADD_FAILURE() << "opened";
  } catch (const Failure& failure) {
    EXPECT_EQ(std::string(failure.what()), "Path/File access error");
    // BLT.TXT belongs to root and passes, so the note must name HOP, the second link: the owner is
    // judged again at every hop.
    EXPECT_EQ(failure.note(), folder / "HOP" +
                                  ": a symbolic link owned by user 65534, not followed (only "
                                  "links of root or of the user running corvwait are)");
  }
}

/// Notes every entry a walk shows it, as "kind path"; the file as opened, not the look at it
/// before the open.
class EntryLog final : public EntryCheck {
 public:
  void judge(const EntryStatus& entry) override {
    // The file is shown twice, before and after the open. Logging both would put two "file" lines
    // at the end and shift the six entries compared below.
    if (entry.kind == EntryKind::kFile && !entry.opened) return;
    const char* kind = entry.kind == EntryKind::kFolder ? "folder "
                       : entry.kind == EntryKind::kLink ? "link "
                                                        : "file ";
    seen.push_back(kind + entry.path);
  }
  std::vector<std::string> seen;
};

TEST(OpenWalked, EveryFolderLinkAndTheFileAreJudgedOnTheWayToIt) {
  // sub/CFG.LNK -> ../real/CFG and real -> store (a link to a folder): the folders of each
  // link's target are judged as well as those of the path as given.
  Folder folder;
  folder.write("store/CFG");
  // link() makes no folders, so this file is here to create "sub" before CFG.LNK goes into it.
  folder.write("sub/.keep");
  folder.link("store", "real");
  folder.link("../real/CFG", "sub/CFG.LNK");
  EntryLog log;
  const Descriptor opened = openWalked(
      folder / "sub/CFG.LNK", {Access::kRead, IfMissing::kFail, "Path/File access error"}, log);
  ASSERT_TRUE(opened.valid());
  EXPECT_EQ(inodeOf(opened.get()), inodeOf(folder / "store/CFG"));
  // How many folders lie above the temporary one depends on the system, so just the last six
  // entries are compared. This must be an ASSERT: stepping back six from the end of a shorter list
  // is undefined.
  ASSERT_GE(log.seen.size(), 6u);
  const std::vector<std::string> tail(log.seen.end() - 6, log.seen.end());
  // The paths keep ".." as walked: CFG.LNK leads from "sub" to "sub/..", there "real" is a link,
  // and its target "store" takes its place before CFG is reached.
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "folder " + folder / "sub", "link " + folder / "sub/CFG.LNK",
                      "folder " + folder / "sub/..", "link " + folder / "sub/../real",
                      "folder " + folder / "sub/../store", "file " + folder / "sub/../store/CFG"}));
  EXPECT_EQ(log.seen.front(), "folder /") << "an absolute path starts at the root";
}

TEST(OpenWalked, ADeviceIsRefusedBeforeItIsOpened) {
  // A FIFO with no writer: opening it for reading would wait for one.
  Folder folder;
  ASSERT_EQ(mkfifo((folder / "CORV.DAT").c_str(), 0644), 0);
  try {
    openUnderRules(folder / "CORV.DAT", FileRole::kMessageBaseFile, Access::kReadWrite,
                   IfMissing::kFail, "Path/File access error");
    ADD_FAILURE() << "opened";
  } catch (const Failure& failure) {
    // The request passes "Path/File access error" as its general refusal, so this different
    // message shows that the kind of the entry was what stopped the walk.
    EXPECT_STREQ(failure.what(), "Device unavailable");
    EXPECT_EQ(failure.note(), "cannot open " + folder / "CORV.DAT" +
                                  ": it is a FIFO, and a message base file must be a regular file");
  }
}

}  // namespace
}  // namespace corvwait
