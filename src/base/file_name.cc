/*
 * Refuses a path that cannot name a file by throwing a Failure at the first of three tests to
 * catch it: empty, device prefix, forbidden byte. Their order decides the message: "COM1:" also
 * holds a misplaced colon, but the device test comes first. The note is put together only on
 * refusal, so an accepted path never calls origin.
 */
#include "base/file_name.h"

#include <array>
#include <new>
#include <string>

#include "base/failure.h"
#include "base/text.h"

namespace corvwait {
namespace {

constexpr std::array<std::string_view, 9> kDeviceNames = {
    "KYBD:", "SCRN:", "CONS:", "COM1:", "COM2:", "LPT1:", "LPT2:", "LPT3:", "PIPE:"};

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isForbidden(char c, std::size_t position, std::string_view path) {
  // Where char is signed, a byte such as 0xE9 would be negative and fall below 32, so the
  // comparison needs the unsigned value.
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 32) return true;
  switch (c) {
    case '*':
    case '?':
    case '"':
    case '+':
    case ',':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|':
      return true;
    case ':':
      // Positions count from 0 here: "C:BLT.TXT" passes, while "1:X" and "AB:C" do not.
      return !(position == 1 && isLetter(path[0]));
    default:
      return false;
  }
}

/// What a refused character is, as a note names it.
std::string characterText(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte == 10) return "a line feed (byte 10)";
  if (byte < 32) return "the control byte " + std::to_string(byte);
  return std::string("'") + c + "'";
}

/// The note of a refused name, or none when there is no memory left to make it.
std::string refusalNote(std::string_view path, const std::function<std::string()>& origin,
                        const std::function<std::string()>& why) {
  // Without this catch, running out of memory for the note would replace the Failure and lose its
  // message.
  try {
    std::string note =
        path.empty() ? std::string("the file name") : "the file name \"" + displayText(path) + "\"";
    if (origin) note += " (" + origin() + ")";
    return note + " " + why();
  } catch (const std::bad_alloc&) {
    return std::string();
  }
}

}  // namespace

void checkFileName(std::string_view path, const std::function<std::string()>& origin) {
  // This always throws, so the code after each call may rely on the test having passed.
  const auto refuse = [&](const char* message, const std::function<std::string()>& why) {
    throw Failure(message, refusalNote(path, origin, why));
  };
  if (path.empty()) {
    refuse(message::kBadFileNameOrNumber, [] {
      return std::string("is empty: give the file's path, or NONE where a bulletin is not wanted");
    });
  }
  const Text upper = upperAscii(path);
  for (std::string_view device : kDeviceNames) {
    if (std::string_view(upper).starts_with(device)) {
      refuse(message::kIllegalFunctionCall,
             [&] { return "names the device " + std::string(device) + ", not a file"; });
    }
  }
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (isForbidden(path[i], i, path)) {
      refuse(message::kBadFileName, [&] {
        return "holds " + characterText(path[i]) + " at position " + std::to_string(i + 1) +
               ", which a file name may not hold (not allowed: * ? \" + , ; < = > [ ] | control "
               "bytes, and a colon other than a drive's)";
      });
    }
  }
}

}  // namespace corvwait
