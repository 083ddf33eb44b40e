// The text of a number shown again and again in one place: the scan's countdown, one less each
// time, and the entry counter, one more each time.
#pragma once

#include <algorithm>
#include <array>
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
  /// Room for the longest text: numberText of any 64-bit value and the blank.
  static constexpr std::size_t kRoomSize = kNumberTextCapacity + 1;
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

  /// The number whose text this is.
  std::int64_t number() const { return number_; }
  /// The text.
  std::string_view text() const { return {room_.data(), length_}; }
  /// The text's length.
  std::size_t length() const { return length_; }
  /// The text and the rest of its room, for a copy of a fixed size.
  const Room& room() const { return room_; }

 private:
  /// moveTo where more than the last digit changes, or nothing can be stepped.
  void moveToPastLastDigit(std::int64_t n);
  /// The text of n, made from the number.
  void makeAnew(std::int64_t n);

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

inline char* Countdown::writeDown(std::uint64_t count, char* out) {
  // Up to a last digit of 0 the texts differ in that digit alone. They are copied from a room
  // that stays as it is, the digit then put in the copy: a copy that read a room just stepped
  // would wait for the store to it, once per number.
  Room room = room_;
  const std::size_t length = length_;
  const std::size_t last = length - 2;
  number_ -= static_cast<std::int64_t>(count - 1);
  for (;;) {
    const char digit = room[last];
    const std::uint64_t steps = std::min(count, static_cast<std::uint64_t>(digit - '0' + 1));
    for (std::uint64_t k = 0; k < steps; ++k) {
      std::memcpy(out, room.data(), kRoomSize);
      out[last] = static_cast<char>(digit - static_cast<char>(k));
      out += length;
    }
    count -= steps;
    if (count == 0) {
      // The room first, then its digit: read whole after a store to one byte, it would wait.
      room_ = room;
      room_[last] = static_cast<char>(digit - static_cast<char>(steps - 1));
      return out;
    }
    // From a last digit of 0: trailing zeros become nines and the digit before them drops. The
    // leading digit stays above 0, as every number written has the first one's length.
    room[last] = '9';
    std::size_t digitIndex = last - 1;
    while (room[digitIndex] == '0') room[digitIndex--] = '9';
    --room[digitIndex];
  }
}

}  // namespace corvwait
