#include "platform/windows_rules.h"

#include <algorithm>
#include <array>

namespace corvwait::windows_rules {
namespace {

// Code page 437 from byte 128 on: accented letters, box drawing, Greek and mathematics.
constexpr std::array<char16_t, 128> kUpperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

bool isSeparator(char c) { return c == '/' || c == '\\'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::u16string fromCodePage437(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text.push_back(byte < 128 ? static_cast<char16_t>(byte) : kUpperHalf[byte - 128u]);
  }
  return text;
}

std::string toCodePage437(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit < 128) {
      bytes.push_back(static_cast<char>(unit));
      continue;
    }
    // A surrogate pair is one character beyond the first plane: none of them is in the code page.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      ++i;
      bytes.push_back(kUnmappable);
      continue;
    }
    const auto found = std::find(kUpperHalf.begin(), kUpperHalf.end(), unit);
    bytes.push_back(found == kUpperHalf.end()
                        ? kUnmappable
                        : static_cast<char>(128 + (found - kUpperHalf.begin())));
  }
  return bytes;
}

bool namesReservedDevice(std::string_view path) {
  std::size_t start = path.size();
  while (start > 0 && !isSeparator(path[start - 1]) && !(start == 2 && path[1] == ':')) --start;
  std::string_view name = path.substr(start);
  name = name.substr(0, name.find('.'));  // COM1.TXT is COM1 as well.
  while (!name.empty() && (name.back() == ' ')) name.remove_suffix(1);
  std::string stem;
  for (const char c : name) stem.push_back(upper(c));
  if (stem == "NUL" || stem == "CON" || stem == "AUX" || stem == "PRN" || stem == "CONIN$" ||
      stem == "CONOUT$") {
    return true;
  }
  // Windows counts the superscript digits as digits here too; of them, code page 437 has only
  // superscript two (0xFD). COM0 and LPT0 are left to be files.
  const auto isPortDigit = [](char c) { return (c >= '1' && c <= '9') || c == '\xFD'; };
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         isPortDigit(stem[3]);
}

bool namesDeviceNamespace(std::string_view path) {
  return path.size() >= 4 && isSeparator(path[0]) && isSeparator(path[1]) &&
         (path[2] == '.' || path[2] == '?') && isSeparator(path[3]);
}

std::optional<char> driveLetter(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return std::nullopt;
  const char letter = upper(path[0]);
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  return letter;
}

bool isModifierKey(std::uint16_t virtualKey) {
  switch (virtualKey) {
    case 0x10:  // Shift
    case 0x11:  // Ctrl
    case 0x12:  // Alt
    case 0x14:  // Caps Lock
    case 0x5B:  // left Windows key
    case 0x5C:  // right Windows key
    case 0x90:  // Num Lock
    case 0x91:  // Scroll Lock
    case 0xA0:  // left and right Shift, Ctrl and Alt, 0xA0 to 0xA5
    case 0xA1:
    case 0xA2:
    case 0xA3:
    case 0xA4:
    case 0xA5:
      return true;
    default:
      return false;
  }
}

}  // namespace corvwait::windows_rules
