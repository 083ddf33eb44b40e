#include "platform/windows_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvwait::windows_rules {
namespace {

TEST(WindowsRules, CodePage437BothWays) {
  // ASCII as it is; the upper half as the PC shows it: box drawing, accents, Greek.
  EXPECT_EQ(fromCodePage437("BLT.TXT"), u"BLT.TXT");
  EXPECT_EQ(fromCodePage437("\x80\x9A\xC9\xCD\xBB\xE1\xFF"),
            u"\u00C7\u00DC\u2554\u2550\u2557\u00DF\u00A0");
  std::string every;
  for (int byte = 1; byte < 256; ++byte) every.push_back(static_cast<char>(byte));
  EXPECT_EQ(toCodePage437(fromCodePage437(every)), every) << "each byte comes back as itself";
}

TEST(WindowsRules, ACharacterOutsideTheCodePageIsNeverAWildcard) {
  // "€", "ő" and one character beyond the first plane (a surrogate pair).
  EXPECT_EQ(toCodePage437(u"A\u20AC\u0151\U0001F600Z"), "A\x1A\x1A\x1AZ");
}

TEST(WindowsRules, ReservedDeviceNamesInAnyFolder) {
  for (const char* path :
       {"NUL", "nul", "CON", "AUX", "PRN", "COM1", "com9", "LPT1", "LPT9", "NUL.TXT",
        "C:\\BBS\\COM3.LOG", "OUT/prn.ans", "C:NUL", "CON .TXT", "CONOUT$", "conin$",
        // Superscript two (code page 437's 0xFD) counts as a digit to Windows as well.
        "COM\xFD", "lpt\xFD", "Com\xFD.TXT", "C:\\BBS\\LPT\xFD.ANS", "OUT/com\xFD .log"}) {
    EXPECT_TRUE(namesReservedDevice(path)) << path;
  }
  for (const char* path : {"NULL", "COM0", "COM10", "LPT", "CONSOLE.TXT", "NUL\\BLT.TXT", "XNUL",
                           "BLT.TXT", "C:\\", "COMA",
                           // Superscript n (0xFC) is no digit; nor is a second superscript.
                           "COM\xFC", "LPT\xFD\xFD", "COM\xFD\\BLT.TXT", "XCOM\xFD"}) {
    EXPECT_FALSE(namesReservedDevice(path)) << path;
  }
}

TEST(WindowsRules, TheDeviceNamespaceIsRecognisedWithEitherSeparator) {
  for (const char* path : {"\\\\.\\PhysicalDrive0", "\\\\?\\C:\\BLT.TXT", "//./COM1", "\\\\.\\"}) {
    EXPECT_TRUE(namesDeviceNamespace(path)) << path;
  }
  for (const char* path : {"\\\\SERVER\\BBS\\BLT.TXT", "..\\BLT.TXT", ".\\BLT", "\\\\."}) {
    EXPECT_FALSE(namesDeviceNamespace(path)) << path;
  }
}

TEST(WindowsRules, DriveLetters) {
  const struct {
    const char* path;
    std::optional<char> drive;
  } cases[] = {
      {"C:\\BBS\\BLT.TXT", 'C'},
      {"d:BLT.TXT", 'D'},
      {"z:\\BBS", 'Z'},
      {"A:X", 'A'},
      {"a:X", 'A'},
      {"Z:", 'Z'},
      // The bytes beside the letters, in either case.
      {"@:X", std::nullopt},
      {"[:X", std::nullopt},
      {"`:X", std::nullopt},
      {"{:X", std::nullopt},
      {"1:X", std::nullopt},
      {"BLT.TXT", std::nullopt},
      {"C", std::nullopt},
      {"\xC3:X", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(driveLetter(c.path), c.drive) << c.path;
}

TEST(WindowsRules, ModifierKeysDoNotEndThePause) {
  // Shift, Ctrl, Alt, Caps Lock, both Windows keys, Num Lock, Scroll Lock, and the left and
  // right Shift, Ctrl and Alt.
  for (const int key :
       {0x10, 0x11, 0x12, 0x14, 0x5B, 0x5C, 0x90, 0x91, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}) {
    EXPECT_TRUE(isModifierKey(static_cast<std::uint16_t>(key))) << key;
  }
  // Keys beside them that end it: Pause, Z, the menu key, the browser's Back.
  for (const int key : {0x0D, 0x1B, 0x20, 0x41, 0x70, 0x26, 0x13, 0x5A, 0x5D, 0xA6}) {
    EXPECT_FALSE(isModifierKey(static_cast<std::uint16_t>(key))) << key;
  }
}

}  // namespace
}  // namespace corvwait::windows_rules
