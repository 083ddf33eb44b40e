#include "console/countdown.h"

#include <span>

namespace corvwait {

void Countdown::moveToPastLastDigit(std::int64_t n) {
  const bool down = n >= 0 && number_ > n && number_ - n == 1;
  const bool up = number_ >= 0 && n > number_ && n - number_ == 1;
  if (!down && !up) {
    makeAnew(n);
    return;
  }
  // Digits sit between the sign position and the blank. Counting down, trailing zeros become
  // nines and the digit before them drops by one; up, trailing nines become zeros and the digit
  // before them rises.
  const char wraps = down ? '0' : '9';
  std::size_t digit = length_ - 2;
  while (digit >= 1 && room_[digit] == wraps) --digit;
  // Every digit wraps (99 to 100), or the leading 1 goes (10 to 9): a digit more or less.
  if (digit < 1 || (down && digit == 1 && room_[1] == '1' && length_ > 3)) {
    makeAnew(n);
    return;
  }
  room_[digit] = static_cast<char>(room_[digit] + (down ? -1 : 1));
  for (std::size_t k = digit + 1; k + 1 < length_; ++k) room_[k] = down ? '9' : '0';
  number_ = n;
}

void Countdown::makeAnew(std::int64_t n) {
  length_ =
      numberTextInto(n, std::span<char, kNumberTextCapacity>(room_.data(), kNumberTextCapacity))
          .size() +
      1;
  room_[length_ - 1] = ' ';
  number_ = n;
}

}  // namespace corvwait
