#include "platform/windows_errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/expect_failure.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// The numbers of the table are the system's own.
static_assert(ERROR_FILE_NOT_FOUND == 2 && ERROR_PATH_NOT_FOUND == 3 && ERROR_ACCESS_DENIED == 5);
static_assert(ERROR_NOT_READY == 21 && ERROR_CRC == 23 && ERROR_GEN_FAILURE == 31);
static_assert(ERROR_SHARING_VIOLATION == 32 && ERROR_LOCK_VIOLATION == 33);
static_assert(ERROR_DISK_FULL == 112 && ERROR_INVALID_NAME == 123 && ERROR_INVALID_DRIVE == 15);
static_assert(ERROR_OUTOFMEMORY == 14 && ERROR_SEEK == 25 && ERROR_NOT_DOS_DISK == 26);
static_assert(ERROR_READ_FAULT == 30 && ERROR_BAD_NETPATH == 53 && ERROR_DEV_NOT_EXIST == 55);
static_assert(ERROR_BAD_NET_NAME == 67 && ERROR_BAD_PATHNAME == 161);
// ERROR_DISK_QUOTA_EXCEEDED (1295) is missing from mingw-w64's headers.
static_assert(ERROR_USER_MAPPED_FILE == 1224);
static_assert(ERROR_UNRECOGNIZED_MEDIA == 1785 && ERROR_DIRECTORY == 267);
#endif

namespace corvwait {
namespace {

TEST(WindowsErrors, EachRefusalHasItsMessage) {
  struct Case {
    std::uint32_t code;
    Operation operation;
    const char* message;
  };
  const char* other = "other refusal";
  for (const Case& c : std::vector<Case>{
           {2, Operation::kOpen, "File not found"},
           {2, Operation::kCreate, "Path not found"},
           {3, Operation::kOpen, "Path not found"},
           {53, Operation::kOpen, "Path not found"},  // A share's server that is not there.
           {67, Operation::kOpen, "Path not found"},  // A share that is not there.
           {161, Operation::kCreate, "Path not found"},
           {267, Operation::kCreate, "Path not found"},
           {4, Operation::kOpen, "Too many files"},
           {5, Operation::kOpen, "Path/File access error"},
           {5, Operation::kWrite, "Path/File access error"},
           {5, Operation::kLock, "Permission denied"},
           {19, Operation::kWrite, "Path/File access error"},
           {1224, Operation::kTruncate, "Path/File access error"},
           {15, Operation::kOpen, "Device unavailable"},
           {55, Operation::kOpen, "Device unavailable"},
           {21, Operation::kOpen, "Disk not ready"},
           {23, Operation::kRead, "Disk-media error"},
           {25, Operation::kRead, "Disk-media error"},
           {26, Operation::kOpen, "Disk-media error"},
           {27, Operation::kRead, "Disk-media error"},
           {1785, Operation::kOpen, "Disk-media error"},
           {29, Operation::kWrite, "Device I/O error"},
           {30, Operation::kRead, "Device I/O error"},
           {1117, Operation::kRead, "Device I/O error"},
           {31, Operation::kWrite, "Device fault"},
           {32, Operation::kOpen, "Permission denied"},
           {33, Operation::kRead, "Permission denied"},
           {33, Operation::kLock, "Permission denied"},
           {39, Operation::kWrite, "Disk full"},
           {112, Operation::kWrite, "Disk full"},
           {1295, Operation::kWrite, "Disk full"},
           {123, Operation::kOpen, "Bad file name"},
           {206, Operation::kCreate, "Bad file name"},
           {8, Operation::kRead, "Out of memory"},
           {14, Operation::kRead, "Out of memory"},
           {1, Operation::kLock, "Feature unavailable"},
           {1, Operation::kOpen, other},
           {50, Operation::kUnlock, "Feature unavailable"},
           {50, Operation::kOpen, other},
           {87, Operation::kOpen, other},  // ERROR_INVALID_PARAMETER has no row
           {158, Operation::kUnlock, other},
       }) {
    EXPECT_EQ(messageForWindowsError(c.code, c.operation, other), c.message)
        << "code " << c.code << ", operation " << static_cast<int>(c.operation);
  }
}

TEST(WindowsErrors, AnUnlistedCodeWithoutAFallbackIsUnprintable) {
  EXPECT_EQ(messageForWindowsError(87, Operation::kWrite, ""), "Unprintable error");
  expectFailure([] { failForWindowsError(112, Operation::kWrite, "x"); }, "Disk full");
}

}  // namespace
}  // namespace corvwait
