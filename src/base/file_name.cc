#include "base/file_name.h"

#include <array>

#include "base/failure.h"
#include "base/text.h"

namespace corvwait {
namespace {

constexpr std::array<std::string_view, 9> kDeviceNames = {
    "KYBD:", "SCRN:", "CONS:", "COM1:", "COM2:", "LPT1:", "LPT2:", "LPT3:", "PIPE:"};

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isForbidden(char c, std::size_t position, std::string_view path) {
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
      return !(position == 1 && isLetter(path[0]));
    default:
      return false;
  }
}

}  // namespace

void checkFileName(std::string_view path) {
  if (path.empty()) throw Failure(message::kBadFileNameOrNumber);
  const Text upper = upperAscii(path);
  for (std::string_view device : kDeviceNames) {
    if (std::string_view(upper).starts_with(device)) throw Failure(message::kIllegalFunctionCall);
  }
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (isForbidden(path[i], i, path)) throw Failure(message::kBadFileName);
  }
}

}  // namespace corvwait
