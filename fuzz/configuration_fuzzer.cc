// Fuzz target: reading a configuration file of arbitrary bytes and interpreting its lines.
//
// Beyond not crashing: the lines are those of a straightforward second reading of the same
// bytes (a byte-order mark at the start is skipped, Ctrl-Z ends the file, NUL bytes vanish, a
// carriage return ends a line unless it follows a line feed, a line feed right after the ending
// carriage return belongs to it, at most 50 lines), no line passes the text limit, and the settings
// keep their ranges.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "fuzz_check.h"
#include "run/configuration.h"
#include "support/fake_platform.h"

namespace corvwait::fuzz {
namespace {

/// The lines of a configuration file, read a second way: the whole file at once, line by line.
/// Returns false when a line would pass the text limit.
bool expectedLines(std::string_view bytes, ConfigurationSlots& slots) {
  // A UTF-8 byte-order mark at the very start is read as if it were not there.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::string text;
  for (const char c : bytes.substr(0, bytes.find('\x1a'))) {
    if (c != '\0') text.push_back(c);
  }
  std::size_t line = 0;
  std::size_t start = 0;
  while (start < text.size() && line < slots.size()) {
    // The line runs to the first carriage return that does not follow a line feed of its own.
    std::size_t end = start;
    while (end < text.size() && !(text[end] == '\r' && (end == start || text[end - 1] != '\n'))) {
      ++end;
    }
    if (end - start > kTextLimit) return false;
    slots[line++] = text.substr(start, end - start);
    start = end + 1;
    if (start < text.size() && text[start] == '\n') ++start;
  }
  return true;
}

}  // namespace
}  // namespace corvwait::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvwait;
  using namespace corvwait::fuzz;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  FakePlatform platform;
  platform.putFile("CORVWAIT.CFG", bytes);

  ConfigurationSlots expected;
  const bool fits = expectedLines(bytes, expected);
  ConfigurationSlots slots;
  try {
    slots = readConfiguration(platform, "CORVWAIT.CFG");
  } catch (const Failure& failure) {
    check(failure.what() == std::string_view(message::kIllegalFunctionCall),
          "reading fails only on an overlong line");
    check(!fits, "only an overlong line fails");
    return 0;
  }
  check(fits, "an overlong line fails");
  check(slots == expected, "the lines are those of the second reading");
  check(platform.openFiles() == 0, "the configuration is closed after reading");

  try {
    const Configuration configuration = interpretConfiguration(slots);
    check(configuration.boardName == slots[0], "the board name is line 1 as read");
    check(configuration.plainEnabled == (upperAscii(slots[4]) != "NONE"), "line 5 NONE");
    check(configuration.colourEnabled == (upperAscii(slots[5]) != "NONE"), "line 6 NONE");
    check((configuration.nameSelector == NameSelector::kAltName) == (slots[8] == "2"),
          "line 9 selects the alternative name only as exactly 2");
    if (configuration.anyBulletinEnabled()) {
      check(configuration.pageLength >= 1 && configuration.pageLength <= 25,
            "the page length lies within 1 to 25");
    }
  } catch (const Failure& failure) {
    const std::string_view what = failure.what();
    check(what == message::kOverflow || what == message::kTypeMismatch,
          "interpreting fails only on line 8");
    check(upperAscii(slots[4]) != "NONE" || upperAscii(slots[5]) != "NONE",
          "line 8 is not read when no bulletin is enabled");
  }
  return 0;
}
