// Opening the files that the run writes so that whoever may write near them cannot turn the
// run against another file: a link of another user is not followed, a device is not opened,
// a read-only file is not written, and no file is created through a link.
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

/// How openWalked opens a file.
struct OpenRequest {
  Access access = Access::kRead;
  bool create = false;          ///< A path that names nothing gets a new empty file (mode 0666 less
                                ///< the umask), never through a link.
  bool lookOnly = false;        ///< Without create: a path that names nothing gives no descriptor,
                                ///< after asking whether the file could be made.
  EntryCheck* check = nullptr;  ///< Judges every folder, link and the file, when given.
  std::string_view otherRefusal;
  std::string_view role = "a file";  ///< What the file is to the run, for a note.
};

/// Opens the regular file at the resolved path, walking it one component at a time through
/// descriptors (openat from the folder reached, no link followed by the kernel): a symbolic
/// link, as a folder on the way or as the last component, is followed only when root or the
/// effective user owns it, at most 40 in all; a device, FIFO or socket is refused before it is
/// opened ("Device unavailable"), a folder in place of the file and, for writing, a file with
/// no write permission bit ("Path/File access error"); the file opened is the file looked at
/// (fstat). A run as root refuses a file with more than one name in a folder root does not own.
/// A refusal by permission names the owner and mode of the file (or of the folder, to create
/// one) and the user the run runs as.
Descriptor openWalked(const std::string& resolved, const OpenRequest& request);

/// A user's name from the account database, or "user N".
std::string accountName(std::uint32_t user);

/// A group's name from the group database, or its number.
std::string groupNameOf(std::uint32_t group);

/// Whether group has no member but owner: the group database lists none, and no other account
/// has it as its primary group.
bool groupIsPrivate(std::uint32_t group, std::uint32_t owner);

/// Opens the regular file at the resolved path write-only, creating it empty (mode 0666 less
/// the umask) when the path names nothing, and never cutting it. A symbolic link as the last
/// component is followed only when root or the effective user owns it (each link in turn, when
/// one leads to another), and a link to nothing gives "File not found", creating nothing. A
/// device, FIFO or socket gives "Device unavailable" before anything is opened, a folder or a
/// file with no write permission bit "Path/File access error"; fstat of the descriptor
/// confirms both. Other refusals throw their mapped message, otherRefusal where the cause has
/// none of its own. With createMissing false, a path that names nothing gives no descriptor
/// (after the checks that creating it would meet: its folder, and the right to write there).
Descriptor openOutputDescriptor(const std::string& resolved, std::string_view otherRefusal,
                                bool createMissing = true);

/// Fails with "Path/File access error" when the file open at fd has no write permission bit
/// at all: read-only, as on DOS, for root as well; the note names the resolved path.
void refuseReadOnly(int fd, const std::string& resolved);

/// Fails with "Path not found", noting the folder of the resolved path that does not exist.
[[noreturn]] void failForMissingFolder(Operation operation, const std::string& resolved);

}  // namespace corvwait
