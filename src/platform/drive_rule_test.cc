/*
 * Checks the drive rule at two levels: checkDrive against a fake platform, with and without
 * drives, and systemHasDrive against the system the test runs on. The fake makes the refusals the
 * same everywhere, so their full text can be compared.
 */
#include "platform/drive_rule.h"

#include <gtest/gtest.h>

#include <string>

#include "base/failure.h"
#include "platform/file_rules.h"
#include "support/fake_platform.h"

#ifdef _WIN32
#include "platform/windows_system.h"
#endif

namespace corvwait {
namespace {

std::string refusal(Platform& platform, const std::string& path) {
  try {
    checkDrive(platform, path);
  } catch (const Failure& failure) {
    return std::string(failure.what()) + " / " + failure.note();
  }
  return "passed";
}

TEST(DriveRule, PathsWithoutADriveLetterPass) {
  FakePlatform platform;
  // "1:X" has no letter before its colon, ":" has nothing there, and "C" has no colon.
  for (const char* path : {"BLT.TXT", "OUT\\BLT.TXT", "/VAR/BBS/BLT.TXT", "1:X", ":", "C"}) {
    EXPECT_EQ(refusal(platform, path), "passed") << path;
  }
}

TEST(DriveRule, ALetterNamesADriveOnlyWhereTheSystemHasThatOne) {
  FakePlatform withoutDrives;
  for (const char* path : {"C:\\BBS\\BLT.TXT", "c:BLT.TXT", "Z:/X"}) {
    EXPECT_EQ(refusal(withoutDrives, path),
              "Device unavailable / the file name \"" + std::string(path) +
                  "\" starts with a drive letter, which this system has not: give a path "
                  "without it");
  }
  FakePlatform withDrives;
  withDrives.addDrive('C');
  EXPECT_EQ(refusal(withDrives, "C:\\BBS\\BLT.TXT"), "passed");
  // The fake was given 'C' alone, so a pass here shows that the letter is asked for in upper case.
  EXPECT_EQ(refusal(withDrives, "c:BLT.TXT"), "passed");
  EXPECT_EQ(refusal(withDrives, "q:\\BLT.TXT"),
            "Device unavailable / the file name \"q:\\BLT.TXT\" names drive Q:, which this "
            "system has not: give a drive that is there, or a path without one");
}

#ifdef _WIN32
TEST(DriveRule, WindowsHasTheDrivesWithAVolumeBehindThem) {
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
  EXPECT_EQ(systemHasDrive(present), true) << present;
  EXPECT_EQ(systemHasDrive(absent), false) << absent;
}
#else
TEST(DriveRule, PosixHasNoDrives) {
  for (const char letter : {'A', 'C', 'Z'}) EXPECT_EQ(systemHasDrive(letter), std::nullopt);
}
#endif

}  // namespace
}  // namespace corvwait
