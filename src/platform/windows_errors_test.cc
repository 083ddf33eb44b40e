/*
 * Checks how Windows error codes become failure messages and notes, feeding codes in as plain
 * numbers so that the same cases run on every system. One table of cases pairs a code and an
 * operation with the expected message; the other tests follow the fallback, the thrown failure
 * with its note, and the trimming of the system's text. On Windows the build also compares many of
 * the numbers with the system's constants, and one check asks the system for a real text.
 */
#include "platform/windows_errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/expect_failure.h"

#ifdef _WIN32
#include "platform/windows_system.h"
// The numbers of the table are the system's own.
static_assert(ERROR_FILE_NOT_FOUND == 2 && ERROR_PATH_NOT_FOUND == 3 && ERROR_ACCESS_DENIED == 5);
// A number that differs from the header's constant stops the build on Windows, before a wrong row
// could be tested against itself.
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
  // The operation belongs to the case because some codes depend on it: 5 gives "Path/File access
  // error" for a write but "Permission denied" for a lock, and 2 changes its message for a create.
  struct Case {
    std::uint32_t code;
    Operation operation;
    const char* message;
  };
  // No row of the table has this text, so getting it back proves that the caller's fallback was
  // passed through.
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
    // The returned string_view is compared by content, so the plain C string of the case needs no
    // conversion.
    EXPECT_EQ(messageForWindowsError(c.code, c.operation, other), c.message)
        << "code " << c.code << ", operation " << static_cast<int>(c.operation);
  }
}

TEST(WindowsErrors, AnUnlistedCodeWithoutAFallbackIsUnprintable) {
  // Code 87 has no row, and an empty fallback would leave the user a blank message, so the default
  // branch substitutes this text.
  EXPECT_EQ(messageForWindowsError(87, Operation::kWrite, ""), "Unprintable error");
  // A listed code ignores the fallback: 112 has its own row, so "x" must not appear.
  expectFailure([] { failForWindowsError(112, Operation::kWrite, "x"); }, "Disk full");
}

TEST(WindowsErrors, ARefusalsNoteNamesThePathAndTheSystemsReason) {
  // Built as a POSIX refusal's note is ("cannot write to /door/BLT.TXT: No space left on
  // device"), control bytes of the path shown as \xNN.
  try {
    // The escape \x7F ends at the full stop, which is no hex digit, so the path holds a single
    // control byte there.
    failForWindowsError(112, Operation::kWrite, "x", "C:\\DOOR\\BLT\x7F.TXT",
                        windowsReason(112, u"There is not enough space on the disk.\r\n"));
    ADD_FAILURE() << "failForWindowsError returned";
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(), "Disk full");
    // The one byte 7F comes out as the four characters \x7F, and the reason has lost its full stop
    // and line end before the code is added.
    EXPECT_EQ(failure.note(),
              "cannot write to C:\\DOOR\\BLT\\x7F.TXT: There is not enough space on the disk "
              "(Windows error 112)");
  }
  try {
    // The reason is placed in the note as given: no "(Windows error 33)" follows, because only
    // windowsReason adds the code.
    failForWindowsError(33, Operation::kLock, "x", "C:\\DOOR\\BLT.TXT",
                        "locked by another process");
    ADD_FAILURE() << "failForWindowsError returned";
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(), "Permission denied");
    EXPECT_EQ(failure.note(), "cannot lock C:\\DOOR\\BLT.TXT: locked by another process");
  }
}

TEST(WindowsErrors, TheSystemsReasonLosesItsLineEndAndKeepsItsCode) {
  struct Case {
    std::u16string_view systemText;
    const char* reason;
  };
  // Trimming works from the end over line ends, spaces and full stops in any mix, so ". \r\n" goes
  // entirely. Text made of nothing else, such as ".\r\n", counts as no text, and the code then
  // stands without brackets.
  for (const Case& c : std::vector<Case>{
           {u"Access is denied.\r\n", "Access is denied (Windows error 5)"},
           {u"Access is denied. \r\n", "Access is denied (Windows error 5)"},
           {u"Zugriff verweigert", "Zugriff verweigert (Windows error 5)"},
           {u"Acc\u00E8s refus\u00E9.",
            "Acc\x8As refus\x82 (Windows error 5)"},  // In code page 437.
           {u"", "Windows error 5"},
           {u".\r\n", "Windows error 5"},
       }) {
    EXPECT_EQ(windowsReason(5, c.systemText), c.reason);
  }
#ifdef _WIN32
  // The system's own text, whatever its language: one line, then the code.
  const std::string reason = windowsReason(2);
  // The closing bracket is written only when the system supplied text, so this ending also shows
  // that the lookup succeeded.
  EXPECT_TRUE(reason.ends_with("(Windows error 2)")) << reason;
  EXPECT_GT(reason.size(), std::string_view("(Windows error 2)").size()) << reason;
  // Only the end of the text is trimmed, so a line break inside it would survive and be caught
  // here.
  EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
#endif
}

}  // namespace
}  // namespace corvwait
