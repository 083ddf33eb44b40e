// Performance-critical: the countdown's text is made anew for every index record. A change is
// checked by `bash bench/compare.sh OLD NEW` (the same standard output) and `bash bench/run.sh`;
// the tests compare it with numberText made afresh for each number (countdown_test.cc).
//
// The text of a number shown again and again in one place: the scan's countdown, one less each
// time, and the entry counter, one more each time.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/text.h"

namespace corvwait {

/// The text of the last number shown, numberText and one blank: stepped where it stands to that
/// of one more or one less, made anew when the number gains or loses a digit or jumps; a run
/// of numbers down is written from it in one call.
class Countdown {
 public:
  /// Room for the longest text, numberText of any 64-bit value and the blank, in whole words.
  static constexpr std::size_t kRoomSize = (kNumberTextCapacity + 1 + 7) / 8 * 8;
  /// The text at the start of its room; the bytes past it are of no meaning.
  using Room = std::array<char, kRoomSize>;

  /// Makes the text that of n.
  void moveTo(std::int64_t n) {
    char& lastDigit = room_[length_ - 2];
    if (n >= 0 && number_ > n && number_ - n == 1 && lastDigit != '0') {
      --lastDigit;
    } else if (number_ >= 0 && n > number_ && n - number_ == 1 && lastDigit != '9') {
      ++lastDigit;
    } else {
      moveToPastLastDigit(n);
      return;
    }
    number_ = n;
  }

  /// How many numbers from the current one down have a text of its length, itself included:
  /// as many as writeDown can write. 1 from 0 down, where a sign takes the place of a blank.
  std::uint64_t sameLengthDown() const {
    if (number_ <= 0) return 1;
    const std::size_t digits = length_ - 2;
    const std::uint64_t least = digits == 1 ? 0 : kPowersOfTen[digits - 1];
    return static_cast<std::uint64_t>(number_) - least + 1;
  }

  /// Writes the texts of the current number and of the count - 1 numbers below it to out, one
  /// after another, and ends at the text of the last; count is from 1 to sameLengthDown(). Each
  /// text is copied with the rest of its room: out has room for (count - 1) * length() +
  /// kRoomSize bytes. Returns the end of the last text.
  char* writeDown(std::uint64_t count, char* out);
  /// writeDown for the count numbers below the current one, count from 1 to sameLengthDown()
  /// - 1.
  char* writeBelow(std::uint64_t count, char* out);

  /// The number whose text this is.
  std::int64_t number() const { return number_; }
  /// Valid until the next change of the number.
  std::string_view text() const { return {room_.data(), length_}; }
  std::size_t length() const { return length_; }
  /// The text and the rest of its room, for a copy of a fixed size.
  const Room& room() const { return room_; }

 private:
  /// moveTo where more than the last digit changes, or nothing can be stepped.
  void moveToPastLastDigit(std::int64_t n);
  /// The text of n, made from the number.
  void makeAnew(std::int64_t n);
  /// The room in three words, held in registers: its bytes in memory order.
  struct Words {
    std::uint64_t low;
    std::uint64_t middle;
    std::uint64_t high;
    std::uint64_t at(std::size_t k) const { return k == 0 ? low : k == 1 ? middle : high; }
    void set(std::size_t k, std::uint64_t word) {
      if (k == 0) {
        low = word;
      } else if (k == 1) {
        middle = word;
      } else {
        high = word;
      }
    }
  };
  static_assert(sizeof(Words) == kRoomSize);
  static Words wordsOf(const Room& room);
  static void copy(const Words& words, char* out);
  /// writeDown from the room held in words with digit as its last digit.
  char* writeFrom(Words words, char digit, std::uint64_t count, char* out);
  /// Where the byte at index of the room sits in its word.
  static unsigned shiftOf(std::size_t index) {
    return static_cast<unsigned>(
        8 * (std::endian::native == std::endian::little ? index % 8 : 7 - index % 8));
  }
  /// Makes words the room of the number below one whose last digit is 0, but for that digit.
  void borrow(Words& words) const;

  static constexpr std::array<std::uint64_t, kNumberTextCapacity> kPowersOfTen = [] {
    std::array<std::uint64_t, kNumberTextCapacity> powers{};
    std::uint64_t power = 1;
    for (std::size_t k = 0; k + 1 < powers.size(); ++k) {
      powers[k] = power;
      power *= 10;
    }
    return powers;
  }();

  // The text of 0 to start with.
  Room room_ = {' ', '0', ' '};
  std::size_t length_ = 3;
  std::int64_t number_ = 0;
};

inline Countdown::Words Countdown::wordsOf(const Room& room) {
  Words words;
  std::memcpy(&words.low, room.data(), 8);
  std::memcpy(&words.middle, room.data() + 8, 8);
  std::memcpy(&words.high, room.data() + 16, 8);
  return words;
}

inline void Countdown::copy(const Words& words, char* out) {
  std::memcpy(out, &words.low, 8);
  std::memcpy(out + 8, &words.middle, 8);
  std::memcpy(out + 16, &words.high, 8);
}

inline char* Countdown::writeDown(std::uint64_t count, char* out) {
  return writeFrom(wordsOf(room_), room_[length_ - 2], count, out);
}

inline char* Countdown::writeBelow(std::uint64_t count, char* out) {
  Words words = wordsOf(room_);
  const char digit = room_[length_ - 2];
  --number_;
  if (digit != '0') return writeFrom(words, static_cast<char>(digit - 1), count, out);
  borrow(words);
  return writeFrom(words, '9', count, out);
}

inline char* Countdown::writeFrom(Words words, char digit, std::uint64_t count, char* out) {
  // Up to a last digit of 0 the texts differ in that digit alone. They are copied from the room
  // held in three words, the digit then put in the copy: no copy reads memory that a store of
  // one byte has just changed, which would make it wait for that store.
  const std::size_t length = length_;
  const std::size_t last = length - 2;
  number_ -= static_cast<std::int64_t>(count - 1);
  for (;;) {
    const std::uint64_t steps = std::min(count, static_cast<std::uint64_t>(digit - '0' + 1));
    for (std::uint64_t k = 0; k < steps; ++k) {
      copy(words, out);
      out[last] = static_cast<char>(digit - static_cast<char>(k));
      out += length;
    }
    count -= steps;
    if (count == 0) {
      const unsigned shift = shiftOf(last);
      const auto lastDigit = static_cast<unsigned char>(digit - static_cast<char>(steps - 1));
      const std::uint64_t word = words.at(last / 8);
      words.set(last / 8,
                (word & ~(std::uint64_t{0xff} << shift)) | std::uint64_t{lastDigit} << shift);
      copy(words, room_.data());
      return out;
    }
    borrow(words);
    digit = '9';
  }
}

inline void Countdown::borrow(Words& words) const {
  // The number below one whose last digit is 0: that digit becomes 9 (put in each copy), and
  // the digit before it drops, in its word, unless it is 0 too. The leading digit stays above
  // 0, as every number written has the first one's length.
  const std::size_t tens = length_ - 3;
  const unsigned shift = shiftOf(tens);
  const std::uint64_t word = words.at(tens / 8);
  if (((word >> shift) & 0xff) != '0') {
    words.set(tens / 8, word - (std::uint64_t{1} << shift));
    return;
  }
  Room room;
  copy(words, room.data());
  std::size_t digitIndex = tens;
  while (room[digitIndex] == '0') room[digitIndex--] = '9';
  --room[digitIndex];
  words = wordsOf(room);
}

}  // namespace corvwait
