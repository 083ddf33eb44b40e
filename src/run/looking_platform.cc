#include "run/looking_platform.h"

#include <algorithm>
#include <span>
#include <stdexcept>
#include <utility>

#include "base/failure.h"
#include "base/text.h"

namespace corvwait {
namespace {

/// A file as the looking opener found it: what a run's open would meet, without the open. A
/// file that is not there yet reads as the empty file a run would create; one that is there
/// is never read through it. What is written to it is dropped.
class LookedAtFile final : public File {
 public:
  LookedAtFile(Platform& platform, std::string path, const OutputFileState& state)
      : platform_(platform), path_(std::move(path)), state_(state) {}

  std::size_t readAt(std::uint64_t, std::span<std::uint8_t>) override {
    existingIsNotRead();
    return 0;
  }
  std::optional<CachedRead> readCachedAt(std::uint64_t, std::span<std::uint8_t>) override {
    existingIsNotRead();
    return CachedRead{0, true};
  }
  std::uint64_t size() override {
    existingIsNotRead();
    return 0;
  }
  void write(std::span<const std::uint8_t>) override {}
  void truncate() override {}
  /// Refused as the run's lock would be when another process holds one; takes nothing.
  void lock() override {
    if (!state_.lockedBy) return;
    throw Failure(message::kPermissionDenied, "cannot lock " +
                                                  displayText(platform_.absolutePath(path_)) +
                                                  ": locked by " + *state_.lockedBy);
  }
  void unlock() override {}
  FileIdentity identity() override { return state_.identity; }

 private:
  void existingIsNotRead() const {
    if (state_.exists) throw std::logic_error("a dry run reads no file it only looked at");
  }

  Platform& platform_;
  std::string path_;
  OutputFileState state_;
};

/// No file system numbers a device so.
constexpr std::uint64_t kCreatedDevice = ~std::uint64_t{0};

}  // namespace

std::unique_ptr<File> LookingPlatform::openOrCreate(std::string_view path, Access access,
                                                    std::string_view otherRefusal) {
  if (target().identify(path)) return target().open(path, access, otherRefusal);
  // Looked at as a bulletin is, for the refusal that creating it would meet.
  return openOutputFile(path, otherRefusal);
}

std::unique_ptr<File> LookingPlatform::openOutputFile(std::string_view path,
                                                      std::string_view otherRefusal) {
  OutputFileState state = target().inspectOutputFile(path, otherRefusal);
  if (!state.exists) state.identity = wouldCreate(path);
  lastLook_ = state;
  return std::make_unique<LookedAtFile>(target(), std::string(path), state);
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
