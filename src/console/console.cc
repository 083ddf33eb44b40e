#include "console/console.h"

#include <algorithm>
#include <string>

#include "base/failure.h"
#include "base/text.h"

namespace corvwait {
namespace {

// The PC palette's first eight colours in ANSI order: blue is 4, red 1, cyan 6, brown 3.
constexpr int kAnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string colourSequence(int foreground, int background) {
  const int fg = (foreground >= 8 ? 90 : 30) + kAnsiOrder[foreground & 7];
  const int bg = 40 + kAnsiOrder[background & 7];
  return "\x1b[" + std::to_string(fg) + ";" + std::to_string(bg) + "m";
}

std::string cursorSequence(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

}  // namespace

Console::Console(Platform& platform)
    : platform_(platform), terminal_(platform.outputIsTerminal()) {}

Console::~Console() {
  try {
    handOver();
  } catch (...) {
    // Progress output is best effort.
  }
}

void Console::emitPastFullGather(std::string_view bytes) {
  handOver();
  if (bytes.size() >= kGatherSize) {
    platform_.writeOutput(bytes);
    lastHandedOver_ = bytes.back();
    return;
  }
  std::memcpy(gather_.data(), bytes.data(), bytes.size());
  gathered_ = bytes.size();
}

void Console::handOver() {
  if (gathered_ == 0) return;
  const std::size_t size = gathered_;
  gathered_ = 0;
  lastHandedOver_ = gather_[size - 1];
  platform_.writeOutput(std::string_view(gather_.data(), size));
}

void Console::emitColour() { emit(colourSequence(foreground_, background_)); }

void Console::placeCursor(int row, int column) {
  row_ = row;
  column_ = column;
  emit(cursorSequence(row, column));
}

void Console::failOffScreen() { throw Failure(message::kIllegalFunctionCall); }

void Console::clearScreen() {
  if (!terminal_) return;  // The stream gets nothing; no terminal is drawn on.
  row_ = 1;
  column_ = 1;
  std::string sequence;
  if (!screenHeld_) {
    sequence += "\x1b[?25l";
    screenHeld_ = true;
    platform_.setScreenHeld(true);
  }
  sequence += colourSequence(foreground_, background_) + "\x1b[2J\x1b[H";
  emit(sequence);
}

void Console::writeText(std::string_view text) {
  // A text that fits the row goes out as it is: every countdown value does.
  if (!text.empty() && text.size() <= static_cast<std::size_t>(kScreenColumns + 1 - column_)) {
    emit(text);
    column_ += static_cast<int>(text.size());
    return;
  }
  // column_ is 81 after a character in column 80: the next character goes to the next row.
  const auto columnsLeft = static_cast<std::size_t>(kScreenColumns + 1 - column_);
  if (text.size() > columnsLeft && column_ != 1) endLine();
  while (!text.empty()) {
    if (column_ > kScreenColumns) endLine();
    const std::string_view piece =
        text.substr(0, static_cast<std::size_t>(kScreenColumns + 1 - column_));
    emit(piece);
    column_ += static_cast<int>(piece.size());
    text.remove_prefix(piece.size());
  }
}

void Console::endLine() {
  column_ = 1;
  if (row_ < kScreenRows - 1 || !terminal_) {
    emit("\r\n");
    if (row_ < kScreenRows - 1) ++row_;
    return;
  }
  // From the last two rows, rows 1 to 24 move up and the bottom row stays: a line feed inside
  // a scrolling region of those rows, which is then lifted again (that homes the cursor).
  row_ = kScreenRows - 1;
  emit("\x1b[1;24r\x1b[24;1H\n\x1b[r\x1b[24;1H");
}

void Console::writeNumberAnew(std::int64_t n) {
  // writeNumber has tried stepping the last text already: this one is made anew, on the stack.
  numberLength_ =
      numberTextInto(n, std::span<char, kNumberTextCapacity>(numberText_, kNumberTextCapacity))
          .size() +
      1;
  numberText_[numberLength_ - 1] = ' ';
  lastNumber_ = n;
  writeText(std::string_view(numberText_, numberLength_));
}

bool Console::stepNumberText(std::int64_t n) {
  // Digits sit between the sign position and the trailing blank.
  if (numberLength_ < 3 || lastNumber_ < 0 || n < 0) return false;
  const int step = n == lastNumber_ - 1 ? -1 : (n == lastNumber_ + 1 ? 1 : 0);
  if (step == 0) return false;
  // Counting down, trailing zeros become nines and the digit before them drops by one; up,
  // trailing nines become zeros and the digit before them rises. A number that gains or
  // loses a digit (9 to 10, 10 to 9) is made anew.
  const char wraps = step < 0 ? '0' : '9';
  std::size_t digit = numberLength_ - 2;
  while (digit >= 1 && numberText_[digit] == wraps) --digit;
  if (digit < 1) return false;
  if (step < 0 && digit == 1 && numberText_[1] == '1' && numberLength_ > 3) return false;
  numberText_[digit] = static_cast<char>(numberText_[digit] + step);
  for (std::size_t k = digit + 1; k + 1 < numberLength_; ++k) {
    numberText_[k] = step < 0 ? '9' : '0';
  }
  return true;
}

void Console::writeNumbersDown(std::int64_t from, std::int64_t to) {
  for (std::int64_t n = from; n >= to;) {
    writeNumber(n);
    if (n == to) return;
    --n;
    if (terminal_ || lastNumber_ <= 0) continue;
    // Until the last digit reaches 0 the texts differ in that digit alone: a stream takes them
    // from a copy held here, tested for nothing but the room left in the row and the block.
    const std::size_t length = numberLength_;
    const std::size_t lastDigit = length - 2;
    std::array<char, sizeof numberText_> text;
    std::memcpy(text.data(), numberText_, text.size());
    const std::int64_t steps = std::min<std::int64_t>(text[lastDigit] - '0', n - to + 1);
    for (std::int64_t step = 0; step < steps; ++step) {
      if (length > static_cast<std::size_t>(kScreenColumns + 1 - column_)) endLine();
      if (gathered_ > kGatherSize - text.size()) handOver();
      --text[lastDigit];
      std::memcpy(gather_.data() + gathered_, text.data(), text.size());
      gathered_ += length;
      column_ += static_cast<int>(length);
    }
    std::memcpy(numberText_, text.data(), text.size());
    n -= steps;
    lastNumber_ = n + 1;
  }
}

void Console::ringBell() { emit("\a"); }

void Console::pauseForKey(int seconds) {
  handOver();
  platform_.flushOutput();
  platform_.pauseForKey(seconds);
}

void Console::finish() {
  if (terminal_) {
    // The shell's prompt starts on a clean line, in the terminal's own colours.
    emit(column_ == 1 ? "\x1b[0m\x1b[?25h" : "\x1b[0m\r\n\x1b[?25h");
    column_ = 1;
  } else {
    handOver();
    if (lastHandedOver_ != '\n') emit("\r\n");  // The next night's log starts on its own line.
  }
  handOver();
  platform_.flushOutput();
  if (screenHeld_) {
    screenHeld_ = false;
    platform_.setScreenHeld(false);
  }
}

}  // namespace corvwait
