/*
 * Models a file system in memory: maps from folded path keys lead to nodes, links and folders, and
 * an open FakeFile works on the node it shares with the map. Calls that a test can make fail go
 * through faults_.strike before they take effect, so an injected failure leaves the file as it
 * was. openFile walks the path, follows links, may create the file, and shows each entry it meets
 * to the caller's EntryCheck. The put and limit methods set the scene, and they reach files that
 * are already open when they change a node in place.
 */
#include "support/fake_platform.h"

#include <algorithm>
#include <functional>
#include <new>

#include "base/failure.h"

namespace corvwait {
namespace {

// A kind without a case of its own comes out as kOtherDevice.
FileType typeOf(FakeKind kind) {
  switch (kind) {
    case FakeKind::kRegular:
      return FileType::kRegular;
    case FakeKind::kCharacterDevice:
      return FileType::kCharacterDevice;
    case FakeKind::kBlockDevice:
      return FileType::kBlockDevice;
    case FakeKind::kFifo:
      return FileType::kFifo;
    case FakeKind::kSocket:
      return FileType::kSocket;
  }
  return FileType::kOtherDevice;
}

}  // namespace

// What belongs to the file and not to a name or a handle. Hard links and open files share one
// node, so bytes, lock and write room are common to them, and an open file keeps its node when
// putFile gives the name a new one.
struct FakePlatform::Node {
  std::string bytes;
  std::uint64_t inode = 0;
  FakeKind kind = FakeKind::kRegular;
  bool readOnly = false;
  bool locked = false;
  std::map<Access, std::string> refusals;
  std::optional<std::uint64_t> writeRoom;
  FakePageCache cache;
};

/// Heap memory on the same 4 KiB boundary as the real platform's.
class FakeBuffer final : public Buffer {
 public:
  // A size of 0 still allocates one byte, while bytes() gives an empty span. The aligned form of
  // new must be matched by the aligned delete in the destructor.
  explicit FakeBuffer(std::size_t size)
      : size_(size),
        bytes_(static_cast<std::uint8_t*>(
            ::operator new(std::max<std::size_t>(size, 1), kAlignment))) {}
  ~FakeBuffer() override { ::operator delete(bytes_, kAlignment); }
  FakeBuffer(const FakeBuffer&) = delete;
  FakeBuffer& operator=(const FakeBuffer&) = delete;

  std::span<std::uint8_t> bytes() override { return {bytes_, size_}; }

 private:
  static constexpr std::align_val_t kAlignment{4096};
  std::size_t size_;
  std::uint8_t* bytes_;
};

// One open handle on a node. Reads take their own offset; write and truncate work at position_,
// which starts at 0 and moves with writes alone.
class FakeFile final : public File {
 public:
  FakeFile(FakePlatform& platform, std::string fileKey, std::shared_ptr<FakePlatform::Node> node,
           Access access)
      : platform_(platform), key_(std::move(fileKey)), node_(std::move(node)), access_(access) {
    ++platform_.openCount_;
  }
  ~FakeFile() override {
    // A handle that never got the lock must not release the one that another handle holds on the
    // same node.
    if (holdsLock_) node_->locked = false;
    --platform_.openCount_;
  }
  FakeFile(const FakeFile&) = delete;
  FakeFile& operator=(const FakeFile&) = delete;

  /// What every read meets first: the test's hook, a fault, the record of the read, and a
  /// file opened for writing alone.
  void startRead(std::uint64_t offset) {
    if (platform_.readHook_) platform_.readHook_(key_);
    // A read that a fault ends is missing from reads_, whereas one refused because the file was
    // opened for writing alone is in it.
    platform_.faults_.strike(FakeCall::kRead, key_);
    platform_.reads_.emplace_back(key_, offset);
    if (access_ == Access::kWrite) throw Failure(message::kPathFileAccessError);
  }

  std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    startRead(offset);
    const std::string& bytes = node_->bytes;
    // This also keeps the subtraction below from wrapping round when the offset lies past the end.
    if (offset >= bytes.size()) return 0;
    const auto count = std::min<std::uint64_t>(buffer.size(), bytes.size() - offset);
    std::copy_n(bytes.data() + offset, count, reinterpret_cast<char*>(buffer.data()));
    // A read counts once as having waited, however many of its pages were missing.
    if (node_->cache.bringIn(offset, offset + count)) ++platform_.readsThatWaited_;
    return static_cast<std::size_t>(count);
  }

  std::optional<CachedRead> readCachedAt(std::uint64_t offset,
                                         std::span<std::uint8_t> buffer) override {
    // Leaves before startRead, so an unsupported cached read runs no hook, uses up no fault and is
    // not recorded.
    if (!platform_.cachedReadsWork_) return std::nullopt;
    startRead(offset);
    const std::string& bytes = node_->bytes;
    // At the end of the file there is nothing to wait for, so an empty read is complete.
    if (offset >= bytes.size()) return CachedRead{0, true};
    std::uint64_t count = std::min<std::uint64_t>(buffer.size(), bytes.size() - offset);
    bool complete = true;
    // Up to the first page that is not in the cache.
    for (std::uint64_t page = offset / FakePageCache::kPage;
         page * FakePageCache::kPage < offset + count; ++page) {
      if (!node_->cache.cached(page)) {
        // For offset 5000 with page 2 missing, the count is 8192 - 5000 = 3192 bytes. If page 1,
        // which holds the offset, is missing, max picks the offset itself and the count is 0
        // instead of wrapping. The missing page is not brought in: that takes a readAt.
        count = std::max(page * FakePageCache::kPage, offset) - offset;
        complete = false;
        break;
      }
    }
    std::copy_n(bytes.data() + offset, count, reinterpret_cast<char*>(buffer.data()));
    return CachedRead{static_cast<std::size_t>(count), complete};
  }

  std::uint64_t size() override {
    platform_.faults_.strike(FakeCall::kSize, key_);
    return node_->bytes.size();
  }

  void write(std::span<const std::uint8_t> bytes) override {
    platform_.faults_.strike(FakeCall::kWrite, key_);
    if (access_ == Access::kRead) throw Failure(message::kPathFileAccessError);
    std::size_t count = bytes.size();
    // With room for 10 bytes, a write of 16 stores 10, leaves room 0 and then throws kDiskFull, so
    // the part that fitted stays in the file.
    if (node_->writeRoom)
      count = static_cast<std::size_t>(std::min<std::uint64_t>(count, *node_->writeRoom));
    std::string& content = node_->bytes;
    // Another handle's truncate or a rewriteFile can leave the file shorter than position_; the
    // gap is filled with zero bytes, and replace below would throw without it.
    if (content.size() < position_) content.resize(position_, '\0');
    // Overwrites what lies at the position and extends the file with the rest: 5 bytes at position
    // 8 of a 10-byte file replace 2 bytes and give 13.
    content.replace(position_, std::min<std::size_t>(count, content.size() - position_),
                    reinterpret_cast<const char*>(bytes.data()), count);
    position_ += count;
    if (node_->writeRoom) *node_->writeRoom -= count;
    if (count < bytes.size()) throw Failure(message::kDiskFull);
  }

  void truncate() override {
    platform_.faults_.strike(FakeCall::kTruncate, key_);
    // Cuts the file at the write position, so what was written so far stays; a file shorter than
    // that is padded with zero bytes.
    node_->bytes.resize(position_);
  }

  void lock() override {
    platform_.faults_.strike(FakeCall::kLock, key_);
    // The flag is the node's, so a second lock through the same handle is refused too.
    if (node_->locked || platform_.heldByOthers_.count(key_) != 0) {
      throw Failure(message::kPermissionDenied,
                    "cannot lock " + platform_.absolutePath(key_) + ": locked by another process");
    }
    node_->locked = holdsLock_ = true;
  }

  void unlock() override {
    platform_.faults_.strike(FakeCall::kUnlock, key_);
    // Without the lock this does nothing, so another handle's lock stays.
    if (holdsLock_) node_->locked = holdsLock_ = false;
  }

  FileIdentity identity() override {
    platform_.faults_.strike(FakeCall::kIdentity, key_);
    // Files all share the first number, so the inode tells them apart; hard links give equal
    // identities because they share the node.
    return {1, node_->inode};
  }

  std::optional<std::string> lockHolder() override {
    // Unlike lock(), this does not report the handle's own lock.
    if ((node_->locked && !holdsLock_) || platform_.heldByOthers_.count(key_) != 0) {
      return std::string("another process");
    }
    return std::nullopt;
  }

 private:
  FakePlatform& platform_;
  std::string key_;
  std::shared_ptr<FakePlatform::Node> node_;
  Access access_;
  std::size_t position_ = 0;
  bool holdsLock_ = false;
};

FakePlatform::FakePlatform() = default;
FakePlatform::~FakePlatform() = default;

// Folds a path to the form used in the maps: ".\Data\\log.txt" becomes "DATA/LOG.TXT". Folding a
// key again gives the same key, which lets openFile pass one to putFile.
std::string FakePlatform::key(std::string_view path) {
  std::string folded;
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c == '/' && !folded.empty() && folded.back() == '/') continue;
    folded.push_back(c);
  }
  while (folded.starts_with("./")) folded.erase(0, 2);
  return folded;
}

bool FakePlatform::folderExists(const std::string& fileKey) const {
  // A bare name lies in the current folder and "/NAME" in the root, which both count as existing.
  // Otherwise the direct parent must be in folders_; folders above it are not looked up.
  const auto slash = fileKey.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return true;
  return folders_.count(fileKey.substr(0, slash)) != 0;
}

void FakePlatform::putFile(const std::string& path, std::string bytes) {
  // A fresh node with a new inode: files already open and other hard links keep the old one. Use
  // rewriteFile to change the bytes under them.
  auto node = std::make_shared<Node>();
  node->bytes = std::move(bytes);
  node->inode = nextInode_++;
  files_[key(path)] = std::move(node);
}

void FakePlatform::rewriteFile(const std::string& path, std::string bytes) {
  // Keeps the node, and with it the inode, the lock and the open handles. Like the other calls
  // that use at(), it throws std::out_of_range when there is no such file.
  files_.at(key(path))->bytes = std::move(bytes);
}

void FakePlatform::evictFromCache(const std::string& path) {
  Node& node = *files_.at(key(path));
  node.cache.evict();
}

void FakePlatform::putFolder(const std::string& path) { folders_.insert(key(path)); }

void FakePlatform::putLink(const std::string& path, std::string target, LinkOwner owner) {
  const std::string linkKey = key(path);
  const auto slash = linkKey.find_last_of('/');
  // A relative target counts from the link's own folder: "x.txt" for the link DATA/L leads to
  // DATA/X.TXT.
  if (!target.starts_with('/') && !target.starts_with('\\') && slash != std::string::npos) {
    target = linkKey.substr(0, slash + 1) + target;
  }
  files_.erase(linkKey);
  links_[linkKey] = {key(target), owner};
}

void FakePlatform::putHardLink(const std::string& path, const std::string& existing) {
  // openFile looks for links before files, so a link left under this name would hide the file.
  links_.erase(key(path));
  files_[key(path)] = files_.at(key(existing));
}

void FakePlatform::putSpecial(const std::string& path, FakeKind kind) {
  putFile(path, "");
  files_.at(key(path))->kind = kind;
}

void FakePlatform::makeReadOnly(const std::string& path) { files_.at(key(path))->readOnly = true; }

void FakePlatform::refuseAccess(const std::string& path, Access access, std::string message) {
  files_.at(key(path))->refusals[access] = std::move(message);
}

void FakePlatform::failCall(FakeCall call, std::string pathPart, std::string message, int skip) {
  // The part is folded like the keys it is searched in; an empty one stays empty and matches every
  // key.
  faults_.arm(call, key(pathPart), std::move(message), skip, false);
}

void FakePlatform::exhaustMemory(FakeCall call, std::string pathPart, int skip) {
  faults_.arm(call, key(pathPart), std::string(), skip, true);
}

void FakePlatform::limitWrites(const std::string& path, std::uint64_t bytes) {
  // The room belongs to the node and shrinks with the writes of every handle; it is not a limit
  // for each write.
  files_.at(key(path))->writeRoom = bytes;
}

bool FakePlatform::hasFile(const std::string& path) const { return files_.count(key(path)) != 0; }

std::string FakePlatform::fileBytes(const std::string& path) const {
  const auto it = files_.find(key(path));
  return it == files_.end() ? std::string() : it->second->bytes;
}

bool FakePlatform::isLocked(const std::string& path) const {
  const auto it = files_.find(key(path));
  return it != files_.end() && it->second->locked;
}

bool FakePlatform::findFile(std::string_view path) {
  const std::string fileKey = key(path);
  faults_.strike(FakeCall::kFindFile, fileKey);
  // Looks at files alone: a link is not followed, and a folder is not found.
  return files_.count(fileKey) != 0;
}

std::unique_ptr<File> FakePlatform::openFile(std::string_view path, const OpenRequest& request,
                                             EntryCheck& check) {
  if (openHook_) openHook_(std::string(path));
  std::string fileKey = key(path);
  // The folders of the path as given: the current one for a relative path, then each named.
  if (!fileKey.starts_with('/')) check.judge(entryStatus(EntryKind::kFolder, ""));
  // The search starts at 1 to pass over a leading slash: "/A/B/F" has "/A" and then "/A/B" judged.
  for (std::size_t slash = fileKey.find('/', 1); slash != std::string::npos;
       slash = fileKey.find('/', slash + 1)) {
    check.judge(entryStatus(EntryKind::kFolder, fileKey.substr(0, slash)));
  }
  bool throughLink = false;
  for (int hops = 0; links_.count(fileKey) != 0; ++hops) {
    // Forty links are followed and one more is refused, so a loop of links ends here.
    if (hops == 40) throw Failure(std::string(request.otherRefusal));  // ELOOP has no message.
    check.judge(entryStatus(EntryKind::kLink, fileKey));
    fileKey = links_.at(fileKey).targetKey;
    throughLink = true;
  }
  faults_.strike(FakeCall::kOpen, fileKey);
  EntryStatus file = entryStatus(EntryKind::kFile, fileKey);
  // The file is judged in this state first and again with opened set once the handle exists, so
  // the check sees both moments.
  file.opened = false;
  if (folders_.count(fileKey) != 0) {
    file.type = FileType::kFolder;
    check.judge(file);
    throw Failure(std::string(request.otherRefusal));  // A folder is never opened as a file.
  }
  auto it = files_.find(fileKey);
  if (it == files_.end()) {
    if (throughLink) throw Failure(message::kFileNotFound);  // No file made through a link.
    // Comes before the choice by request.missing, so a missing folder throws even under
    // kGiveNothing.
    if (!folderExists(fileKey)) throw Failure(message::kPathNotFound);
    if (request.missing == IfMissing::kFail) throw Failure(message::kFileNotFound);
    if (request.missing == IfMissing::kGiveNothing) return nullptr;
    // Struck before putFile, so a creation that fails leaves no file behind.
    faults_.strike(FakeCall::kCreate, fileKey);
    putFile(fileKey, "");
    it = files_.find(fileKey);
  }
  file.type = typeOf(it->second->kind);
  file.readOnly = it->second->readOnly;
  check.judge(file);
  // A refusal applies to the requested access alone and is thrown before the handle exists, so
  // openCount_ stays as it was.
  const auto refusal = it->second->refusals.find(request.access);
  if (refusal != it->second->refusals.end()) throw Failure(refusal->second);
  auto opened = std::make_unique<FakeFile>(*this, fileKey, it->second, request.access);
  file.opened = true;
  check.judge(file);
  return opened;
}

EntryStatus FakePlatform::entryStatus(EntryKind kind, const std::string& fileKey) const {
  EntryStatus entry;
  entry.kind = kind;
  entry.path = fileKey.starts_with('/') ? fileKey
               : fileKey.empty()        ? std::string(kCurrentFolder)
                                        : std::string(kCurrentFolder) + "/" + fileKey;
  // Ownership given for this key wins outright; the running user, the usual modes and a link's
  // LinkOwner count only without it.
  const auto given = ownerships_.find(fileKey);
  if (given != ownerships_.end()) {
    entry.owner = given->second.owner;
    entry.group = given->second.group;
    entry.mode = given->second.mode;
    return entry;
  }
  entry.owner = runningUser_;
  entry.group = runningUser_;
  entry.mode = kind == EntryKind::kFolder ? 0755 : 0644;
  if (kind == EntryKind::kLink) {
    const auto link = links_.find(fileKey);
    if (link != links_.end() && link->second.owner == LinkOwner::kRoot) entry.owner = 0;
    if (link != links_.end() && link->second.owner == LinkOwner::kOther) entry.owner = 4242;
  }
  return entry;
}

std::optional<FileIdentity> FakePlatform::standardStreamIdentity(StandardStream stream) {
  // Standard output is descriptor 1; any other stream value is looked up as 2.
  const auto file = standardFiles_.find(stream == StandardStream::kOutput ? 1 : 2);
  if (file == standardFiles_.end() || silenced(file->first)) return std::nullopt;
  // The key is looked up at the time of the call, so a file replaced meanwhile by putFile gives
  // its new inode.
  const auto it = files_.find(file->second);
  if (it == files_.end() || it->second->kind != FakeKind::kRegular) return std::nullopt;
  return FileIdentity{1, it->second->inode};
}

std::string FakePlatform::absolutePath(std::string_view path) {
  const std::string fileKey = key(path);
  if (fileKey.starts_with('/')) return fileKey;
  if (fileKey.empty() || fileKey == ".") return std::string(kCurrentFolder);
  return std::string(kCurrentFolder) + "/" + fileKey;
}

std::unique_ptr<Buffer> FakePlatform::allocateBuffer(std::size_t size) {
  faults_.strike(FakeCall::kAllocateBuffer, std::string());
  return std::make_unique<FakeBuffer>(size);
}

std::optional<FileIdentity> FakePlatform::identify(std::string_view path) {
  const std::string fileKey = key(path);
  faults_.strike(FakeCall::kIdentify, fileKey);
  const auto it = files_.find(fileKey);
  if (it != files_.end()) return FileIdentity{1, it->second->inode};
  // A folder has an identity too, as on a real system; on a device of its own here.
  if (const auto folder = folders_.find(fileKey); folder != folders_.end()) {
    // The identity comes from the folder's key, so different spellings of one path agree without a
    // stored number.
    return FileIdentity{2, static_cast<std::uint64_t>(std::hash<std::string>{}(*folder))};
  }
  return std::nullopt;
}

std::vector<FileIdentity> FakePlatform::standardFileIdentities() {
  std::vector<FileIdentity> identities;
  for (const auto& [descriptor, fileKey] : standardFiles_) {
    // Silenced descriptors are left out. Two descriptors on one file give its identity twice.
    if (silenced(descriptor)) continue;
    const auto it = files_.find(fileKey);
    if (it != files_.end() && it->second->kind == FakeKind::kRegular) {
      identities.push_back({1, it->second->inode});
    }
  }
  return identities;
}

}  // namespace corvwait
