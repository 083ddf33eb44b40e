/*
 * Plants symbolic links and socket files through plain POSIX calls, and watches a FIFO from its
 * reading end. The two makers return false for a case a test can expect and throw
 * std::runtime_error when the set-up itself fails.
 */
#include "support/planted_files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace corvwait::testing {
namespace {
constexpr uid_t kNobody = 65534;
}

bool runningAsRoot() { return geteuid() == 0; }

bool plantLinkOfNobody(const std::string& target, const std::string& path) {
  if (symlink(target.c_str(), path.c_str()) != 0) {
    throw std::runtime_error("cannot make the link " + path);
  }
  // lchown changes the link itself, where chown would follow it to the target; a group of -1
  // leaves the group as it is.
  return lchown(path.c_str(), kNobody, static_cast<gid_t>(-1)) == 0;
}

bool makeSocket(const std::string& path) {
  sockaddr_un address;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // The terminating zero has to fit as well, so a path exactly as long as sun_path is already
  // refused.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool bound =
      fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) close(fd);  // The socket's file stays behind.
  if (!bound) throw std::runtime_error("cannot make the socket " + path);
  return true;
}

// Without O_NONBLOCK, opening a FIFO for reading would block until a writer came.
FifoReader::FifoReader(const std::string& path)
    : fd_(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
  if (fd_ < 0) throw std::runtime_error("cannot open the FIFO " + path);
}

FifoReader::~FifoReader() { close(fd_); }

bool FifoReader::writerCame() const {
  // Linux reports a hang-up only once a writer has come and gone since the reader opened.
  pollfd ready{fd_, POLLIN, 0};
  return poll(&ready, 1, 0) == 1 && (ready.revents & (POLLHUP | POLLIN)) != 0;
}

}  // namespace corvwait::testing
