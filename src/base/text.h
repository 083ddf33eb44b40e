// Byte texts and the small operations on them and on numbers that every part of the run uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvwait {

/// A text: 0 to kTextLimit bytes of any value, NUL included, with no character set assumed.
using Text = std::string;

/// The longest text the run handles; a longer join fails with "Illegal function call".
inline constexpr std::size_t kTextLimit = 32767;

/// The text with a-z changed to A-Z and every other byte kept.
Text upperAscii(std::string_view text);

/// The text without its trailing spaces (byte 32 only).
std::string_view trimRight(std::string_view text);

/// Byte-wise unsigned comparison: negative, zero or positive for a less than, equal to or
/// greater than b; a proper beginning of a text is less than the text.
int compareText(std::string_view a, std::string_view b);

/// a followed by b; fails with "Illegal function call" past kTextLimit bytes.
Text joinText(std::string_view a, std::string_view b);

/// Appends b to a under the same limit as joinText.
void appendText(Text& a, std::string_view b);

/// v in decimal after one sign position: " 7", "-1", " 32767".
Text numberText(std::int64_t v);

/// Room for numberText of any 64-bit value: the sign position and up to 19 digits.
inline constexpr std::size_t kNumberTextCapacity = 20;

/// numberText(v) written to the start of out, without allocating; returns the bytes written.
std::string_view numberTextInto(std::int64_t v, std::span<char, kNumberTextCapacity> out);

/// x rounded to the nearest integer, ties to even; outside the 16-bit range "Overflow".
std::int16_t roundToInt(double x);

/// v / 2 with the fraction dropped toward zero.
std::int64_t halveTowardZero(std::int64_t v);

/// The text as a note or a --check line shows it: C0 controls, DEL and the C1 controls in
/// their UTF-8 form (C2 80 to C2 9F) as \xNN, every other byte kept (a lone byte 0x80 to
/// 0x9F is a code page 437 letter). Its output is its own: shown again, it stays as it is.
std::string displayText(std::string_view text);

}  // namespace corvwait
