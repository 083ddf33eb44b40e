// A platform in memory for tests: the mechanism of a file system (files, folders, links,
// locks, each file's page cache) with a failure of any call on any file on demand, over the
// terminal and keyboard of FakeTerminal. It says what each entry is and carries out the
// requests; what is refused, and with which note, is the product's rules (file_rules.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/fake_faults.h"
#include "support/fake_page_cache.h"
#include "support/fake_terminal.h"

namespace corvwait {

/// Who owns a symbolic link: only links of root and of the running user are followed to
/// write a file.
enum class LinkOwner { kRunningUser, kRoot, kOther };

/// What a file is; everything but a regular file is refused as a bulletin.
enum class FakeKind { kRegular, kCharacterDevice, kBlockDevice, kFifo, kSocket };

/// Files live in memory under paths whose separators and letter case do not matter.
class FakePlatform final : public FakeTerminal {
 public:
  /// The current folder as absolutePath names it.
  static constexpr std::string_view kCurrentFolder = "/door";

  FakePlatform();
  ~FakePlatform() override;

  // --- setting the scene ---------------------------------------------------------------
  /// The command tail the run sees.
  void setCommandTail(std::string tail) { tail_ = std::move(tail); }
  /// Puts a file with the given bytes in place.
  void putFile(const std::string& path, std::string bytes);
  /// Changes the bytes of an existing file in place, as another process would: files open on
  /// it see the change.
  void rewriteFile(const std::string& path, std::string bytes);
  /// Removes a file or a link, as another process would; files open on it keep what they hold.
  void removeFile(const std::string& path) {
    files_.erase(key(path));
    links_.erase(key(path));
  }
  /// Puts a symbolic link at path to target; a relative target lies in the link's folder.
  void putLink(const std::string& path, std::string target, LinkOwner owner);
  /// Gives an existing file a second name, as a hard link does.
  void putHardLink(const std::string& path, const std::string& existing);
  /// Puts a device, a FIFO or a socket at path.
  void putSpecial(const std::string& path, FakeKind kind);
  /// Takes every write permission bit off a file.
  void makeReadOnly(const std::string& path);
  /// Makes standard input (0), output (1) or error (2) the file at path.
  void setStandardFile(int descriptor, const std::string& path) {
    standardFiles_[descriptor] = key(path);
  }
  /// Gives the entry at path (a file, a folder or a link) an owner, a group and a mode, as
  /// openFile shows them; entries given none belong to the running user, mode 0644 for a
  /// file or a link and 0755 for a folder, in a user-private group.
  void setOwnership(const std::string& path, std::uint32_t owner, std::uint32_t group,
                    std::uint32_t mode) {
    ownerships_[key(path)] = {owner, group, mode};
  }
  /// The user the run runs as (1000 unless set); 0 is root.
  void setRunningUser(std::uint32_t user) { runningUser_ = user; }
  /// Makes a group one that has members besides the owner of an entry.
  void shareGroup(std::uint32_t group) { sharedGroups_.insert(group); }
  /// Called before every open of any file, with its path as given, to let a test change files
  /// between the steps of an open.
  void onOpen(std::function<void(const std::string& path)> hook) { openHook_ = std::move(hook); }
  /// Makes a folder exist (the current folder always does).
  void putFolder(const std::string& path);
  /// Makes the file refuse opening for the given access ("read-only", a held file).
  void refuseAccess(const std::string& path, Access access, std::string message);
  /// The next matching call on a file whose path holds pathPart fails with message, after
  /// `skip` matching calls that succeed.
  void failCall(FakeCall call, std::string pathPart, std::string message, int skip = 0);
  /// Like failCall, but the call runs out of memory: it throws std::bad_alloc.
  void exhaustMemory(FakeCall call, std::string pathPart, int skip = 0);
  /// Another process holds a lock on the file.
  void holdLock(const std::string& path) { heldByOthers_.insert(key(path)); }
  /// Gives the fake a drive with this letter, as Windows has them; with none, the fake has no
  /// drives at all, as on POSIX.
  void addDrive(char letter) { drives_.insert(static_cast<char>(letter & ~0x20)); }
  /// The medium takes at most this many bytes more for the file, then it is full.
  void limitWrites(const std::string& path, std::uint64_t bytes);
  /// Takes the file out of the modelled file cache: each 4 KiB page of it is then read from
  /// the disk at its first plain read, and a cached read stops short at the first page not
  /// yet in.
  void evictFromCache(const std::string& path);
  /// Whether the system can read without waiting (readCachedAt); it can by default.
  void setCachedReads(bool work) { cachedReadsWork_ = work; }
  /// Called before every read of any file, to let a test change files during a run.
  void onRead(std::function<void(const std::string& path)> hook) { readHook_ = std::move(hook); }
  /// Called at every call that a fault can strike, to let a test look at the run meanwhile.
  void onCall(std::function<void(const FakeCallMade& call)> hook) {
    faults_.onCall(std::move(hook));
  }

  // --- looking at the outcome ----------------------------------------------------------
  /// Whether a file exists.
  bool hasFile(const std::string& path) const;
  /// The bytes of a file (empty when it does not exist).
  std::string fileBytes(const std::string& path) const;
  /// How many files are open now.
  int openFiles() const { return openCount_; }
  /// Whether the run's lock on the file is held now.
  bool isLocked(const std::string& path) const;
  /// Every read made, cached reads included: path and offset, in order.
  const std::vector<std::pair<std::string, std::uint64_t>>& reads() const { return reads_; }
  /// The plain reads that had to wait for the disk: those that met a page not in the cache.
  int readsThatWaited() const { return readsThatWaited_; }
  /// Every call that a fault could have struck, in order, faulted ones included: a test fails
  /// each of a clean run's calls in turn with failCall(call, fileKey, message, skip), skip
  /// being the number of earlier calls that the same fault would match.
  const std::vector<FakeCallMade>& callsMade() const { return faults_.callsMade(); }

  // --- Platform ------------------------------------------------------------------------
  std::string commandTail() override { return tail_; }
  std::optional<bool> hasDrive(char letter) override {
    if (drives_.empty()) return std::nullopt;
    return drives_.contains(letter);
  }
  bool findFile(std::string_view path) override;
  /// Walks to the file as a real system does, showing check the current folder (for a
  /// relative path), each folder named on the way, each link followed and the file, looked at
  /// and as opened; the rules above decide what is refused.
  std::unique_ptr<File> openFile(std::string_view path, const OpenRequest& request,
                                 EntryCheck& check) override;
  /// The words of a POSIX system, as the fake's read-only file is one without write bits.
  ReadOnlyWords readOnlyWords() override {
    return {"no write permission bit", "it has one (chmod u+w)"};
  }
  std::optional<FileIdentity> identify(std::string_view path) override;
  std::vector<FileIdentity> standardFileIdentities() override;
  /// The fake's current folder is kCurrentFolder; keys keep their upper case.
  std::string absolutePath(std::string_view path) override;
  std::unique_ptr<Buffer> allocateBuffer(std::size_t size) override;
  std::uint32_t runningUser() override { return runningUser_; }
  std::string userName(std::uint32_t user) override {
    return user == 0 ? "root" : "user " + std::to_string(user);
  }
  std::string groupName(std::uint32_t group) override { return std::to_string(group); }
  bool groupIsPrivateTo(std::uint32_t group, std::uint32_t) override {
    return !sharedGroups_.contains(group);
  }
  std::optional<FileIdentity> standardStreamIdentity(StandardStream stream) override;

 private:
  friend class FakeFile;
  struct Node;
  struct Link {
    std::string targetKey;
    LinkOwner owner;
  };

  struct Ownership {
    std::uint32_t owner;
    std::uint32_t group;
    std::uint32_t mode;
  };
  /// What openFile shows of the entry at fileKey.
  EntryStatus entryStatus(EntryKind kind, const std::string& fileKey) const;

  static std::string key(std::string_view path);
  bool folderExists(const std::string& fileKey) const;

  FakeFaults faults_;
  std::string tail_;
  std::map<std::string, std::shared_ptr<Node>> files_;
  std::set<std::string> folders_;
  std::set<std::string> heldByOthers_;
  std::set<char> drives_;
  std::function<void(const std::string&)> readHook_;
  std::map<std::string, Link> links_;
  std::map<int, std::string> standardFiles_;
  std::function<void(const std::string&)> openHook_;
  int openCount_ = 0;
  std::uint64_t nextInode_ = 1;
  std::vector<std::pair<std::string, std::uint64_t>> reads_;
  int readsThatWaited_ = 0;
  bool cachedReadsWork_ = true;
  std::map<std::string, Ownership> ownerships_;
  std::uint32_t runningUser_ = 1000;
  std::set<std::uint32_t> sharedGroups_;
};

}  // namespace corvwait
