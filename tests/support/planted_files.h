// End-to-end test support: what someone who may write a bulletin's folder can put there in
// place of a file: links of other users, FIFOs, sockets, and names swapped under a run.
#pragma once

#include <string>

namespace corvwait::testing {

/// Whether the tests run as root.
bool runningAsRoot();

/// Makes a symbolic link at path to target, owned by the user nobody; false when the system
/// does not let the test give a link away (only root may).
bool plantLinkOfNobody(const std::string& target, const std::string& path);

/// Makes a Unix-domain socket at path, as a server that has bound it leaves behind; false
/// when the path is too long for a socket's address.
bool makeSocket(const std::string& path);

/// Holds the read end of a FIFO open, as a program waiting for a writer would, and tells
/// whether any process opened it for writing meanwhile.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path);
  ~FifoReader();
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  /// Whether a writer opened the FIFO since this reader did (and closed it again).
  bool writerCame() const;

 private:
  int fd_ = -1;
};

}  // namespace corvwait::testing
