#include "run/read_number.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

#include "run/failure.h"

namespace corvwait {
namespace {

/// How many bytes after the leading blanks are looked at; a longer number ends there.
constexpr std::size_t kWindow = 128;
/// How many significant mantissa digits take part in the value.
constexpr int kSignificantDigits = 19;
/// The largest written exponent; more digits leave it here.
constexpr int kExponentLimit = 32767;

bool isLeadingBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

/// Inside a decimal number a carriage return is passed over as well.
bool isBlank(char c) { return isLeadingBlank(c) || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isExponentLetter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

/// The value of c as a digit of base 8 or 16, or -1 when it is none.
int radixDigit(char c, unsigned base) {
  if (c >= '0' && c <= '7') return c - '0';
  if (base == 8) return -1;
  if (c >= '8' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

/// The byte at which a number ended, or NUL when it ran to the end of the window. NUL is no
/// type mark, so a NUL byte in the text and the end of the window mean the same here.
char markAt(std::string_view window, std::size_t end) {
  return end < window.size() ? window[end] : '\0';
}

/// Whether significand * 10^scale, with the given sign, is a signed 64-bit integer. scale >= 0.
bool fitsInt64(std::uint64_t significand, int scale, bool negative) {
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  if (significand == 0) return true;
  std::uint64_t scaled = significand;
  if (scaled > limit) return false;
  for (int k = 0; k < scale; ++k) {
    if (scaled > limit / 10) return false;
    scaled *= 10;
  }
  return true;
}

/// significand * 10^power rounded to the nearest double; significand has `digits` digits and is
/// not 0. A magnitude beyond the largest double fails with "Overflow"; one too small for the
/// smallest denormal becomes 0.
double scaleToDouble(std::uint64_t significand, int digits, int power) {
  // Digits, "e", the exponent: std::from_chars reads this form the same way in every locale and
  // rounds it correctly, ties to even.
  const std::string form = std::to_string(significand) + "e" + std::to_string(power);
  double value = 0;
  if (std::from_chars(form.data(), form.data() + form.size(), value).ec ==
      std::errc::result_out_of_range) {
    // The value lies in [10^(digits+power-1), 10^(digits+power)): at least 1 is too large,
    // below 1 too small.
    if (digits + power > 0) throw Failure(message::kOverflow);
    return 0;
  }
  return value;
}

/// A number of the form "&H1F", "&O17" or "&17"; window[0] is the "&".
double readRadix(std::string_view window) {
  std::size_t i = 1;
  unsigned base = 8;
  if (i < window.size() && (window[i] == 'H' || window[i] == 'h')) {
    base = 16;
    ++i;
  } else if (i < window.size() && (window[i] == 'O' || window[i] == 'o')) {
    ++i;
  }
  bool negative = false;
  if (i < window.size() && (window[i] == '+' || window[i] == '-')) {
    negative = window[i] == '-';
    ++i;
  }
  // Digits beyond 32 bits push the oldest ones out: the value is that of the digits modulo
  // 2^32, so "&H123456789" reads as "&H23456789". The number still runs to the last digit.
  std::uint32_t digits = 0;
  for (; i < window.size(); ++i) {
    const int digit = radixDigit(window[i], base);
    if (digit < 0) break;
    digits = digits * base + static_cast<std::uint32_t>(digit);
  }

  // Up to 16 bits the digits are a 16-bit pattern, beyond that a 32-bit one; a minus sign negates
  // the 32-bit pattern and skips the 16-bit reading.
  std::int32_t value;
  if (negative) {
    value = static_cast<std::int32_t>(0u - digits);
  } else if (digits <= 0xFFFF) {
    value = static_cast<std::int16_t>(digits);
  } else {
    value = static_cast<std::int32_t>(digits);
  }

  switch (markAt(window, i)) {
    case '%':
      if (value < std::numeric_limits<std::int16_t>::min() ||
          value > std::numeric_limits<std::int16_t>::max()) {
        throw Failure(message::kTypeMismatch);
      }
      return value;
    case '&': {
      // The digits' own value, with the sign but without any pattern reading.
      const std::int64_t wide = negative ? -std::int64_t{digits} : std::int64_t{digits};
      if (wide < std::numeric_limits<std::int32_t>::min() ||
          wide > std::numeric_limits<std::int32_t>::max()) {
        throw Failure(message::kTypeMismatch);
      }
      return static_cast<double>(wide);
    }
    default:
      // "#", "!" and "@" are passed over and keep the value above: any such value times 10000
      // fits 64 bits, so "@" never fails here.
      return value;
  }
}

/// A number of the form "-1 2.5E+3", blanks allowed anywhere in it.
double readDecimal(std::string_view window) {
  std::size_t i = 0;
  const auto skipBlanks = [&] {
    while (i < window.size() && isBlank(window[i])) ++i;
  };

  skipBlanks();
  bool negative = false;
  if (i < window.size() && (window[i] == '+' || window[i] == '-')) {
    negative = window[i] == '-';
    ++i;
  }

  // The mantissa's value is significand * 10^shift, significand being its first significant
  // digits; leading zeros, also those after the point, only move the point.
  std::uint64_t significand = 0;
  int used = 0;
  int shift = 0;
  bool point = false;
  int fractionDigits = 0;  // as written, for the "@" mark
  for (skipBlanks(); i < window.size(); ++i, skipBlanks()) {
    const char c = window[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (!isDigit(c)) break;
    if (point) ++fractionDigits;
    if (used == kSignificantDigits) {
      if (!point) ++shift;  // dropped, but still a place before the point
    } else if (used > 0 || c != '0') {
      significand = significand * 10 + static_cast<std::uint64_t>(c - '0');
      ++used;
      if (point) --shift;
    } else if (point) {
      --shift;
    }
  }

  // The letter opens an exponent even after an empty mantissa, so "E5" is a number (0).
  bool exponent = false;
  int written = 0;
  if (i < window.size() && isExponentLetter(window[i])) {
    exponent = true;
    ++i;
    skipBlanks();
    bool exponentNegative = false;
    if (i < window.size() && (window[i] == '+' || window[i] == '-')) {
      exponentNegative = window[i] == '-';
      ++i;
    }
    for (skipBlanks(); i < window.size() && isDigit(window[i]); ++i, skipBlanks()) {
      written = written * 10 + (window[i] - '0');
      if (written > kExponentLimit) written = kExponentLimit;
    }
    if (exponentNegative) written = -written;
  }

  double value = 0;  // no significant digit: +0 whatever the sign
  if (significand != 0) {
    // A negative value too small for a double keeps its sign as -0.
    const double magnitude = scaleToDouble(significand, used, shift + written);
    value = negative ? -magnitude : magnitude;
  }

  switch (markAt(window, i)) {
    case '%':
      if (point || exponent || value < std::numeric_limits<std::int16_t>::min() ||
          value > std::numeric_limits<std::int16_t>::max()) {
        throw Failure(message::kTypeMismatch);
      }
      return value;
    case '&':
      if (point || exponent || value < std::numeric_limits<std::int32_t>::min() ||
          value > std::numeric_limits<std::int32_t>::max()) {
        throw Failure(message::kTypeMismatch);
      }
      return value;
    case '@':
      // Checked on the digits themselves, as a double cannot tell 2^63 - 1 from 2^63. With at
      // most four fraction digits, shift + 4 is not negative.
      if (exponent || fractionDigits > 4 || !fitsInt64(significand, shift + 4, negative)) {
        throw Failure(message::kTypeMismatch);
      }
      return value;
    default:
      return value;
  }
}

}  // namespace

double readNumber(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && isLeadingBlank(text[start])) ++start;
  const std::string_view window = text.substr(start, kWindow);
  if (!window.empty() && window[0] == '&') return readRadix(window);
  return readDecimal(window);
}

}  // namespace corvwait
