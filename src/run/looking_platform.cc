#include "run/looking_platform.h"

#include <algorithm>
#include <span>
#include <utility>

#include "base/failure.h"
#include "base/text.h"

namespace corvwait {
namespace {

/// A file as the looking opener found it: what a run's open would meet, without the open's
/// changes. An existing file is read through and asked its identity as the run asks it; one
/// that is not there yet reads as the empty file a run would create. What is written to it is
/// dropped, and nothing is locked.
class LookedAtFile final : public File {
 public:
  /// An existing file, opened as the run opens it; lockedBy as the look found it.
  LookedAtFile(Platform& platform, std::string path, std::unique_ptr<File> existing,
               std::optional<std::string> lockedBy)
      : platform_(platform),
        path_(std::move(path)),
        existing_(std::move(existing)),
        lockedBy_(std::move(lockedBy)) {}
  /// A file that a run would create, with the identity this dry run gives it.
  LookedAtFile(Platform& platform, std::string path, FileIdentity wouldCreate)
      : platform_(platform), path_(std::move(path)), wouldCreate_(wouldCreate) {}

  std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    return existing_ ? existing_->readAt(offset, buffer) : 0;
  }
  std::optional<CachedRead> readCachedAt(std::uint64_t offset,
                                         std::span<std::uint8_t> buffer) override {
    return existing_ ? existing_->readCachedAt(offset, buffer) : CachedRead{0, true};
  }
  std::uint64_t size() override { return existing_ ? existing_->size() : 0; }
  void write(std::span<const std::uint8_t>) override {}
  void truncate() override {}
  /// Refused as the run's lock would be when another process holds one; takes nothing.
  void lock() override {
    const std::optional<std::string> holder = lockHolder();
    if (!holder) return;
    throw Failure(
        message::kPermissionDenied,
        "cannot lock " + displayText(platform_.absolutePath(path_)) + ": locked by " + *holder);
  }
  void unlock() override {}
  FileIdentity identity() override { return existing_ ? existing_->identity() : wouldCreate_; }
  /// As the look found it: only a file the run only writes is asked (see openFile).
  std::optional<std::string> lockHolder() override { return lockedBy_; }

 private:
  Platform& platform_;
  std::string path_;
  std::unique_ptr<File> existing_;  // Opened as the run opens it, never written.
  std::optional<std::string> lockedBy_;
  FileIdentity wouldCreate_;
};

/// No file system numbers a device so.
constexpr std::uint64_t kCreatedDevice = ~std::uint64_t{0};

}  // namespace

std::unique_ptr<File> LookingPlatform::openFile(std::string_view path, const OpenRequest& request,
                                                EntryCheck& check) {
  if (request.access == Access::kRead && request.missing != IfMissing::kCreate) {
    return target().openFile(path, request, check);
  }
  // The run's own open with its rules, save that a missing file is only looked for.
  OpenRequest look = request;
  if (look.missing == IfMissing::kCreate) look.missing = IfMissing::kGiveNothing;
  std::unique_ptr<File> existing = target().openFile(path, look, check);
  if (!existing) {
    if (request.missing != IfMissing::kCreate) return nullptr;
    lastLook_ = Look{};
    return std::make_unique<LookedAtFile>(target(), std::string(path), wouldCreate(path));
  }
  Look found{true, std::nullopt};
  // A file that the run only writes is one it locks; one it reads too (the message base) it
  // does not, and a look that took a moment's lock on it could disturb the door.
  if (request.access == Access::kWrite) found.lockedBy = existing->lockHolder();
  lastLook_ = found;
  return std::make_unique<LookedAtFile>(target(), std::string(path), std::move(existing),
                                        found.lockedBy);
}

FileIdentity LookingPlatform::wouldCreate(std::string_view path) {
  const auto separator = path.find_last_of("/\\");
  const std::string_view folder = separator == std::string_view::npos ? std::string_view(".")
                                  : separator == 0                    ? path.substr(0, 1)
                                                                      : path.substr(0, separator);
  const std::string_view name =
      separator == std::string_view::npos ? path : path.substr(separator + 1);
  const FileIdentity where = target().identify(folder).value_or(FileIdentity{});
  const auto key = std::tuple(where.device, where.inode, std::string(name));
  auto found = std::find(created_.begin(), created_.end(), key);
  if (found == created_.end()) found = created_.insert(created_.end(), key);
  return {kCreatedDevice, static_cast<std::uint64_t>(found - created_.begin())};
}

}  // namespace corvwait
