#include "run/read_number.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

#include "base/failure.h"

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

/// The bytes of the window not yet read. At the end it shows NUL, which is no blank, sign,
/// digit, point, letter or type mark: a NUL byte in the text ends a number as the end of the
/// window does.
class Cursor {
 public:
  explicit Cursor(std::string_view window) : rest_(window) {}

  /// The next byte, or NUL at the end.
  char peek() const { return rest_.empty() ? '\0' : rest_.front(); }
  /// Moves past the next byte; there must be one.
  void advance() { rest_.remove_prefix(1); }
  /// Moves past blanks, carriage returns among them.
  void skipBlanks() {
    while (isBlank(peek())) advance();
  }
  /// Moves past a "+" or "-"; true when it was a "-".
  bool readSign() {
    const char sign = peek();
    if (sign != '+' && sign != '-') return false;
    advance();
    return sign == '-';
  }

 private:
  std::string_view rest_;
};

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

/// Whether value lies within the range of the integer type Int.
template <typename Int>
bool fitsIn(double value) {
  return value >= std::numeric_limits<Int>::min() && value <= std::numeric_limits<Int>::max();
}

/// Fails with "Type mismatch" when the number cannot be the integer its mark asks for: "%" a
/// 16-bit one, "&" a 32-bit one. `whole` says whether it was written as an integer (no point,
/// no exponent). Other marks pass here.
void checkIntegerMark(char mark, bool whole, double value) {
  const bool met = (mark != '%' || (whole && fitsIn<std::int16_t>(value))) &&
                   (mark != '&' || (whole && fitsIn<std::int32_t>(value)));
  if (!met) throw Failure(message::kTypeMismatch);
}

/// The value of radix digits read as a bit pattern: up to 16 bits a 16-bit one, beyond that a
/// 32-bit one. A minus sign negates the 32-bit pattern and skips the 16-bit reading.
std::int32_t patternValue(std::uint32_t digits, bool negative) {
  if (negative) return static_cast<std::int32_t>(0u - digits);
  if (digits <= 0xFFFF) return static_cast<std::int16_t>(digits);
  return static_cast<std::int32_t>(digits);
}

/// A number of the form "&H1F", "&O17" or "&17"; the cursor is at the "&".
double readRadix(Cursor at) {
  at.advance();
  unsigned base = 8;
  const char prefix = at.peek();
  if (prefix == 'H' || prefix == 'h') {
    base = 16;
    at.advance();
  } else if (prefix == 'O' || prefix == 'o') {
    at.advance();
  }
  const bool negative = at.readSign();
  // Digits beyond 32 bits push the oldest ones out: the value is that of the digits modulo
  // 2^32, so "&H123456789" reads as "&H23456789". The number still runs to the last digit.
  std::uint32_t digits = 0;
  while (true) {
    const int digit = radixDigit(at.peek(), base);
    if (digit < 0) break;
    digits = digits * base + static_cast<std::uint32_t>(digit);
    at.advance();
  }

  const char mark = at.peek();
  // "&" takes the digits' own value with the sign, without any pattern reading. "#", "!" and
  // "@" keep the pattern's value: any such value times 10000 fits 64 bits, so "@" never fails.
  const double value =
      mark == '&' ? static_cast<double>(negative ? -std::int64_t{digits} : std::int64_t{digits})
                  : static_cast<double>(patternValue(digits, negative));
  checkIntegerMark(mark, true, value);
  return value;
}

/// The sign and digits of a decimal number, up to its exponent. Its value is
/// significand * 10^shift; leading zeros, also those after the point, only move the point.
struct Mantissa {
  bool negative = false;          ///< whether a "-" came first
  std::uint64_t significand = 0;  ///< the first significant digits, at most kSignificantDigits
  int digits = 0;                 ///< how many digits the significand holds
  int shift = 0;                  ///< the power of ten that scales the significand
  bool point = false;             ///< whether a decimal point was written
  int fractionDigits = 0;         ///< how many digits were written after the point
};

/// Reads a sign and the digits with at most one point, blanks passed over anywhere.
Mantissa readMantissa(Cursor& at) {
  Mantissa mantissa;
  at.skipBlanks();
  mantissa.negative = at.readSign();
  for (at.skipBlanks();; at.advance(), at.skipBlanks()) {
    const char c = at.peek();
    if (c == '.' && !mantissa.point) {
      mantissa.point = true;
      continue;
    }
    if (!isDigit(c)) break;
    if (mantissa.point) ++mantissa.fractionDigits;
    if (mantissa.digits == kSignificantDigits) {
      if (!mantissa.point) ++mantissa.shift;  // dropped, but still a place before the point
    } else if (mantissa.digits > 0 || c != '0') {
      mantissa.significand = mantissa.significand * 10 + static_cast<std::uint64_t>(c - '0');
      ++mantissa.digits;
      if (mantissa.point) --mantissa.shift;
    } else if (mantissa.point) {
      --mantissa.shift;
    }
  }
  return mantissa;
}

/// Reads an exponent such as "E+3" or "D - 12", blanks passed over anywhere; its power of ten,
/// kept within kExponentLimit, or nothing when no exponent letter is next. The letter opens an
/// exponent even after an empty mantissa, so "E5" is a number (0).
std::optional<int> readExponent(Cursor& at) {
  if (!isExponentLetter(at.peek())) return std::nullopt;
  at.advance();
  at.skipBlanks();
  const bool negative = at.readSign();
  int power = 0;
  for (at.skipBlanks(); isDigit(at.peek()); at.advance(), at.skipBlanks()) {
    power = power * 10 + (at.peek() - '0');
    if (power > kExponentLimit) power = kExponentLimit;
  }
  return negative ? -power : power;
}

/// Fails with "Type mismatch" when a decimal number cannot take the type its mark asks for.
void checkDecimalMark(char mark, const Mantissa& mantissa, bool exponent, double value) {
  checkIntegerMark(mark, !mantissa.point && !exponent, value);
  // "@" is checked on the digits themselves, as a double cannot tell 2^63 - 1 from 2^63. With
  // at most four fraction digits, shift + 4 is not negative.
  if (mark == '@' && (exponent || mantissa.fractionDigits > 4 ||
                      !fitsInt64(mantissa.significand, mantissa.shift + 4, mantissa.negative))) {
    throw Failure(message::kTypeMismatch);
  }
}

/// A number of the form "-1 2.5E+3", blanks allowed anywhere in it.
double readDecimal(Cursor at) {
  const Mantissa mantissa = readMantissa(at);
  const std::optional<int> power = readExponent(at);

  double value = 0;  // no significant digit: +0 whatever the sign
  if (mantissa.significand != 0) {
    // A negative value too small for a double keeps its sign as -0.
    const double magnitude =
        scaleToDouble(mantissa.significand, mantissa.digits, mantissa.shift + power.value_or(0));
    value = mantissa.negative ? -magnitude : magnitude;
  }
  checkDecimalMark(at.peek(), mantissa, power.has_value(), value);
  return value;
}

}  // namespace

double readNumber(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && isLeadingBlank(text[start])) ++start;
  const Cursor window(text.substr(start, kWindow));
  if (window.peek() == '&') return readRadix(window);
  return readDecimal(window);
}

}  // namespace corvwait
