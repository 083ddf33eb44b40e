// Performance-critical: the countdown's text is made anew for every index record. A change is
// checked by `bash bench/compare.sh OLD NEW` (the same standard output) and `bash bench/run.sh`;
// the tests compare it with numberText made afresh for each number (countdown_test.cc).
//
// The text of a number shown again and again in one place: the scan's countdown, one less each
// time, and the entry counter, one more each time.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/text.h"

namespace corvwait {

/// The text of the last number shown, numberText and one blank: stepped where it stands to that
/// of one more or one less, made anew when the number gains or loses a digit or jumps.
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

  /// Calls show(room, length) with the text of each of from, from - 1, ..., to in turn, none
  /// when to > from; the text is the first length bytes of room. Ends at the text of to.
  template <typename Show>
  void countDown(std::int64_t from, std::int64_t to, Show&& show);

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

  // The text of 0 to start with.
  Room room_ = {' ', '0', ' '};
  std::size_t length_ = 3;
  std::int64_t number_ = 0;
};

template <typename Show>
void Countdown::countDown(std::int64_t from, std::int64_t to, Show&& show) {
  for (std::int64_t n = from; n >= to;) {
    moveTo(n);
    show(room_, length_);
    if (n == to) return;
    --n;
    if (number_ <= 0) continue;
    // Until the last digit reaches 0 the texts differ in that digit alone: a loop that steps
    // that digit and nothing else, in a copy held here, out of reach of what show writes.
    Room room = room_;
    const std::size_t length = length_;
    const std::size_t last = length - 2;
    // How many: down to a last digit of 0, or to `to`. n - to is taken unsigned, where it is
    // exact as n >= to: the signed difference could overflow.
    const std::uint64_t after = static_cast<std::uint64_t>(n) - static_cast<std::uint64_t>(to);
    const auto steps =
        static_cast<char>(std::min(after + 1, static_cast<std::uint64_t>(room[last] - '0')));
    const char end = static_cast<char>(room[last] - steps);
    while (room[last] != end) {
      --room[last];
      show(room, length);
    }
    room_ = room;
    n -= steps;
    number_ = n + 1;
  }
}

}  // namespace corvwait
