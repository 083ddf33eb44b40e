// Opening the run's files so that whoever may write near them cannot turn the run against
// another file: the walk shows every entry to the rules before it goes on (file_rules.h),
// opens no device, and creates no file through a link.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "platform/posix_errors.h"

namespace corvwait {

/// An open descriptor, closed when it goes.
class Descriptor {
 public:
  /// Takes over fd; -1 holds none.
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor();
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept;

  /// The descriptor, or -1.
  int get() const { return fd_; }
  /// Whether a descriptor is held.
  bool valid() const { return fd_ >= 0; }
  /// Hands the descriptor to the caller, who closes it from now on.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

/// How a POSIX system words a read-only file: no write permission bit at all, for root too.
inline constexpr ReadOnlyWords kPosixReadOnlyWords{"no write permission bit",
                                                   "it has one (chmod u+w)"};

/// Opens the file at the resolved path, walking it one component at a time through
/// descriptors (openat from the folder reached, no link followed by the kernel): every folder,
/// every symbolic link (as a folder on the way or as the last component; at most 40 in all)
/// and the file are shown to check, the file once from its lstat-like look, before anything
/// opens it (a device or a FIFO is never opened), and once from fstat of the descriptor
/// opened (the file opened is the file looked at). A file is created with O_EXCL, never
/// through a link; a link to nothing gives "File not found". A run as root refuses a file
/// with more than one name in a folder root does not own. A refusal by permission names the
/// owner and mode of the file (or of the folder, to create one) and the user the run runs
/// as. An invalid descriptor only for IfMissing::kGiveNothing at a path that names nothing.
Descriptor openWalked(const std::string& resolved, const OpenRequest& request, EntryCheck& check);

/// A user's name from the account database, or "user N".
std::string accountName(std::uint32_t user);

/// A group's name from the group database, or its number.
std::string groupNameOf(std::uint32_t group);

/// Whether group has no member but owner: the group database lists none, and no other account
/// has it as its primary group.
bool groupIsPrivate(std::uint32_t group, std::uint32_t owner);

/// Fails with "Path not found", noting the folder of the resolved path that does not exist.
[[noreturn]] void failForMissingFolder(Operation operation, const std::string& resolved);

}  // namespace corvwait
