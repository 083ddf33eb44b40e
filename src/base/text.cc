#include "base/text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/failure.h"

namespace corvwait {

Text upperAscii(std::string_view text) {
  Text upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return upper;
}

std::string_view trimRight(std::string_view text) {
  // Eight bytes at a time from the end: a stored name is 25 bytes, most of them often blanks.
  std::size_t length = text.size();
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kBlanks = 0x2020'2020'2020'2020ull;
    while (length >= 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + length - 8, 8);
      if (const std::uint64_t notBlank = word ^ kBlanks; notBlank != 0) {
        // The last byte of the text is the word's top byte.
        return text.substr(0, length - static_cast<std::size_t>(std::countl_zero(notBlank)) / 8);
      }
      length -= 8;
    }
  }
  while (length > 0 && text[length - 1] == ' ') --length;
  return text.substr(0, length);
}

int compareText(std::string_view a, std::string_view b) {
  // std::string_view compares through char_traits<char>, which orders as unsigned char.
  const int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

void appendText(Text& a, std::string_view b) {
  if (a.size() + b.size() > kTextLimit) throw Failure(message::kIllegalFunctionCall);
  a.append(b);
}

Text joinText(std::string_view a, std::string_view b) {
  Text joined(a);
  appendText(joined, b);
  return joined;
}

std::string_view numberTextInto(std::int64_t v, std::span<char, kNumberTextCapacity> out) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  // The magnitude as unsigned, so that the smallest value has one too.
  std::uint64_t magnitude =
      v < 0 ? static_cast<std::uint64_t>(-(v + 1)) + 1 : static_cast<std::uint64_t>(v);
  static constexpr auto kPowersOfTen = [] {
    std::array<std::uint64_t, 20> powers{};
    std::uint64_t power = 1;
    for (std::uint64_t& p : powers) {
      p = power;
      power *= 10;
    }
    return powers;
  }();
  // The digit count from the bit count: 1233 / 4096 is just above log10(2).
  const auto estimate = static_cast<std::size_t>(std::bit_width(magnitude | 1) * 1233 >> 12);
  const std::size_t digits =
      std::max<std::size_t>(1, estimate + (magnitude >= kPowersOfTen[estimate] ? 1 : 0));
  // Two digits at a time from the right; the countdown calls this once per index record.
  char* end = out.data() + 1 + digits;
  while (magnitude >= 100) {
    const std::uint64_t pair = magnitude % 100;
    magnitude /= 100;
    end -= 2;
    end[0] = kPairs[2 * pair];
    end[1] = kPairs[2 * pair + 1];
  }
  if (magnitude >= 10) {
    end[-2] = kPairs[2 * magnitude];
    end[-1] = kPairs[2 * magnitude + 1];
  } else {
    end[-1] = static_cast<char>('0' + magnitude);
  }
  out[0] = v < 0 ? '-' : ' ';
  return {out.data(), digits + 1};
}

Text numberText(std::int64_t v) {
  char buffer[kNumberTextCapacity];
  return Text(numberTextInto(v, buffer));
}

std::int16_t roundToInt(double x) {
  // nearbyint rounds in the current mode, which the run leaves at nearest-even.
  const double rounded = std::nearbyint(x);
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) throw Failure(message::kOverflow);
  return static_cast<std::int16_t>(rounded);
}

std::int64_t halveTowardZero(std::int64_t v) { return v / 2; }

std::string displayText(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  const auto escape = [&shown](unsigned char byte) {
    shown.append("\\x");
    shown.push_back(kDigits[byte >> 4]);
    shown.push_back(kDigits[byte & 0xF]);
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
    if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // A C1 control in its UTF-8 form, which a UTF-8 terminal obeys; a lone byte 0x80 to
      // 0x9F is a code page 437 letter and left alone.
      escape(byte);
      escape(static_cast<unsigned char>(next));
      ++i;
    } else if (byte < 32 || byte == 127) {
      escape(byte);
    } else {
      shown.push_back(text[i]);
    }
  }
  return shown;
}

}  // namespace corvwait
