/*
 * Checks the errno table row by row, then the fallback for an unlisted cause and the function that
 * throws. The table test passes a fallback that matches no message of the table, so a row
 * expecting it proves that the caller's own text came through.
 */
#include "platform/posix_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "base/failure.h"

namespace corvwait {
namespace {

// Causes that depend on the operation are listed from both sides: ENOENT gives "File not found"
// for kOpen but "Path not found" for kCreate, and EOPNOTSUPP gives "Feature unavailable" for the
// lock operations but the fallback for kOpen.
TEST(PosixErrors, EachRefusalHasItsMessage) {
  struct Case {
    int err;
    Operation operation;
    const char* message;
  };
  const char* other = "other refusal";
  for (const Case& c : std::vector<Case>{
           {ENOENT, Operation::kOpen, "File not found"},
           {ENOENT, Operation::kCreate, "Path not found"},
           {ENOTDIR, Operation::kOpen, "Path not found"},
           {EACCES, Operation::kOpen, "Path/File access error"},
           {EACCES, Operation::kCreate, "Path/File access error"},
           {EACCES, Operation::kLock, "Permission denied"},
           {EPERM, Operation::kWrite, "Path/File access error"},
           {EROFS, Operation::kCreate, "Path/File access error"},
           {EISDIR, Operation::kOpen, "Path/File access error"},
           {ETXTBSY, Operation::kOpen, "Path/File access error"},
           {EMFILE, Operation::kOpen, "Too many files"},
           {ENFILE, Operation::kCreate, "Too many files"},
           {ENOSPC, Operation::kWrite, "Disk full"},
           {EDQUOT, Operation::kCreate, "Disk full"},
           {EFBIG, Operation::kWrite, "Disk full"},
           {EIO, Operation::kRead, "Device I/O error"},
           {EIO, Operation::kWrite, "Device I/O error"},
           {ENAMETOOLONG, Operation::kOpen, "Bad file name"},
           {ENXIO, Operation::kOpen, "Device unavailable"},
           {ENODEV, Operation::kOpen, "Device unavailable"},
           {EAGAIN, Operation::kLock, "Permission denied"},
           {EAGAIN, Operation::kWrite, "Permission denied"},
           {ENOLCK, Operation::kLock, "Permission denied"},
           {ENOSYS, Operation::kLock, "Feature unavailable"},
           {EOPNOTSUPP, Operation::kLock, "Feature unavailable"},
           {EOPNOTSUPP, Operation::kUnlock, "Feature unavailable"},
           {EOPNOTSUPP, Operation::kOpen, other},
           {ELOOP, Operation::kOpen, other},
           {ESPIPE, Operation::kRead, other},
       }) {
    // The left side is a string_view, so characters are compared and not pointers. A mismatch does
    // not stop the loop, and the streamed text tells which row failed.
    EXPECT_EQ(messageForErrno(c.err, c.operation, other), c.message)
        << "errno " << c.err << " from operation " << static_cast<int>(c.operation);
  }
}

TEST(PosixErrors, AnUnlistedCauseWithoutAFallbackIsUnprintable) {
  // ELOOP has no case, so it reaches the default, where an empty fallback yields the unprintable
  // message.
  EXPECT_EQ(messageForErrno(ELOOP, Operation::kOpen, ""), "Unprintable error");
  try {
    failForErrno(EIO, Operation::kRead, "");
    // Without this line the test would pass if nothing were thrown.
    ADD_FAILURE() << "failForErrno returned";
  } catch (const Failure& failure) {
    // EIO has its own row, so the empty fallback plays no part.
    EXPECT_STREQ(failure.what(), "Device I/O error");
  }
}

}  // namespace
}  // namespace corvwait
