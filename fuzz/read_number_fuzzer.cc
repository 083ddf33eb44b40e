// Fuzz target: reading a number out of arbitrary bytes, and rounding it.
//
// Beyond not crashing: the result is finite, leading blanks change nothing, and a plain
// decimal number (sign, digits, point, exponent, at most 19 significant digits) reads exactly
// as the C library's strtod reads it, "Overflow" where strtod overflows.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "base/text.h"
#include "fuzz_check.h"
#include "run/read_number.h"

namespace corvwait::fuzz {
namespace {

/// The value, or the failure's message.
struct Reading {
  std::optional<double> value;
  std::string failure;
};

Reading read(std::string_view text) {
  try {
    return {readNumber(text), {}};
  } catch (const Failure& failure) {
    return {std::nullopt, failure.what()};
  }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// Whether text is exactly a plain decimal number that strtod reads the same way: an optional
/// sign, digits with at most one point (one digit at least), an optional exponent "e"/"E" with
/// an optional sign and one digit at least; no blanks, no marks, within the 128-byte window,
/// and no non-zero digit past the 19th significant one.
bool isPlainDecimal(std::string_view text) {
  if (text.empty() || text.size() > 128) return false;
  std::size_t i = 0;
  if (text[i] == '+' || text[i] == '-') ++i;
  int digits = 0;
  int significant = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (!isDigit(c)) break;
    ++digits;
    if (significant > 0 || c != '0') {
      ++significant;
      if (significant > 19 && c != '0') return false;
    }
  }
  if (digits == 0) return false;
  if (i == text.size()) return true;
  if (text[i] != 'e' && text[i] != 'E') return false;
  ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t exponentStart = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  return i == text.size() && i > exponentStart;
}

void checkAgainstStrtod(std::string_view text, const Reading& reading) {
  const std::string copy(text);
  errno = 0;
  const double expected = std::strtod(copy.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(expected)) {
    check(reading.failure == message::kOverflow, "a number beyond the doubles overflows");
    return;
  }
  check(reading.value.has_value(), "a plain decimal number reads without failing");
  check(*reading.value == expected, "a plain decimal number reads as strtod reads it");
}

}  // namespace
}  // namespace corvwait::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvwait;
  using namespace corvwait::fuzz;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Reading reading = read(text);
  if (reading.value) {
    check(std::isfinite(*reading.value), "a number read is finite");
  } else {
    check(reading.failure == message::kOverflow || reading.failure == message::kTypeMismatch,
          "readNumber fails only with Overflow or Type mismatch");
  }

  const Reading indented = read(" \t\n" + std::string(text));
  check(indented.value == reading.value && indented.failure == reading.failure,
        "leading blanks change nothing");

  if (isPlainDecimal(text)) checkAgainstStrtod(text, reading);

  if (reading.value) {
    try {
      const std::int16_t rounded = roundToInt(*reading.value);
      check(std::fabs(*reading.value - rounded) <= 0.5, "rounding goes to a neighbour");
    } catch (const Failure& failure) {
      check(failure.what() == std::string_view(message::kOverflow), "rounding fails with Overflow");
      check(std::fabs(*reading.value) >= 32767.5, "only a value outside 16 bits overflows");
    }
  }
  return 0;
}
