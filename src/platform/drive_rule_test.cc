#include "platform/drive_rule.h"

#include <gtest/gtest.h>

#include "support/expect_failure.h"

#ifdef _WIN32
#include "platform/windows_system.h"
#endif

namespace corvwait {
namespace {

TEST(DriveRule, PathsWithoutADriveLetterPass) {
  for (const char* path : {"BLT.TXT", "OUT\\BLT.TXT", "/VAR/BBS/BLT.TXT", "1:X", ":", "C"}) {
    EXPECT_NO_THROW(refuseMissingDrive(path)) << path;
  }
}

#ifdef _WIN32
TEST(DriveRule, ADriveThatExistsIsUsedAndOneThatDoesNotIsUnavailable) {
  const DWORD drives = GetLogicalDrives();
  char present = 0;
  char absent = 0;
  for (int i = 0; i < 26; ++i) {
    const char letter = static_cast<char>('A' + i);
    if ((drives >> i) & 1u) {
      if (present == 0 || letter == 'C') present = letter;
    } else if (i >= 3 && absent == 0) {
      absent = letter;
    }
  }
  if (present == 0 || absent == 0) GTEST_SKIP() << "needs one drive letter in use and one free";
  const std::string here = std::string(1, present) + ":\\BBS\\BLT.TXT";
  EXPECT_NO_THROW(refuseMissingDrive(here)) << here;
  EXPECT_NO_THROW(refuseMissingDrive(std::string(1, static_cast<char>(present + 32)) + ":X"));
  for (const std::string& path :
       {std::string(1, absent) + ":\\BBS\\BLT.TXT", std::string(1, absent) + ":BLT.TXT"}) {
    SCOPED_TRACE(path);
    expectFailure([&] { refuseMissingDrive(path); }, "Device unavailable");
  }
}
#else
TEST(DriveRule, PosixHasNoDrives) {
  for (const char* path : {"C:\\BBS\\BLT.TXT", "c:BLT.TXT", "Z:/X"}) {
    SCOPED_TRACE(path);
    expectFailure([&] { refuseMissingDrive(path); }, "Device unavailable");
  }
}
#endif

}  // namespace
}  // namespace corvwait
