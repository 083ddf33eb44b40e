// The console primitives: a text screen of 80 by 25 colour cells on a terminal, or its plain
// text on standard output when that is a file or a pipe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/platform.h"
#include "base/text.h"

namespace corvwait {

/// Colours of the PC text-mode palette.
namespace colour {
inline constexpr int kBlack = 0;
inline constexpr int kBlue = 1;
inline constexpr int kRed = 4;
inline constexpr int kLightGrey = 7;
inline constexpr int kLightMagenta = 13;
inline constexpr int kYellow = 14;
inline constexpr int kWhite = 15;
}  // namespace colour

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

/// The screen the run draws on. On a terminal it writes escape sequences; otherwise only the
/// text, its line ends and the bells reach standard output.
class Console {
 public:
  explicit Console(Platform& platform);
  /// Hands what it still gathers to standard output's buffer; nothing thrown.
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  /// Sets the colour of what is written and cleared from now on.
  void setColour(int foreground, int background) {
    foreground_ = foreground & 15;
    background_ = background & 7;
    if (terminal_) emitColour();
  }
  /// Places the cursor; a position off the screen fails with "Illegal function call".
  void moveCursor(int row, int column) {
    if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) {
      failOffScreen();
    }
    // The stream of a redirected console has no cursor to move: its line rule counts on.
    if (terminal_) placeCursor(row, column);
  }
  /// Blanks the screen in the current colour and homes the cursor; hides the text cursor.
  void clearScreen();
  /// Writes text at the cursor; starts a new line first when it does not fit the row.
  void writeText(std::string_view text);
  /// Moves the cursor to column 1 of the next row; from row 24 or 25, rows 1 to 24 move up one
  /// row instead (row 25 stays) and the cursor goes to row 24.
  void endLine();
  /// Writes n as numberText and one blank, as one text.
  void writeNumber(std::int64_t n) {
    // The countdown writes one number per index record, one less each time, and the entry
    // counter one per entry, one more each time: the text is stepped where it stands (mostly
    // its last digit alone, here; a borrow or carry by stepNumberText) and goes out at once, on
    // the next row when it does not fit this one, as writeText puts it. Counting up starts
    // from 0 or more, so that the text stepped is never a negative one.
    const bool down = lastNumber_ > n && n >= 0 && lastNumber_ - n == 1;
    const bool up = !down && n > lastNumber_ && lastNumber_ >= 0 && n - lastNumber_ == 1;
    if ((down || up) && numberLength_ >= 2) {
      char& lastDigit = numberText_[numberLength_ - 2];
      if (lastDigit != (down ? '0' : '9')) {
        lastDigit = static_cast<char>(down ? lastDigit - 1 : lastDigit + 1);
      } else if (!stepNumberText(n)) {
        writeNumberAnew(n);  // One digit more or less: made anew.
        return;
      }
      // A text of at most 21 bytes fits a row from column 1, so one line end is enough.
      if (numberLength_ > static_cast<std::size_t>(kScreenColumns + 1 - column_)) endLine();
      lastNumber_ = n;
      if (!terminal_ && gathered_ <= kGatherSize - sizeof numberText_) {
        // The whole fixed-size text is copied, its length counted: a few moves, no call.
        std::memcpy(gather_.data() + gathered_, numberText_, sizeof numberText_);
        gathered_ += numberLength_;
      } else {
        emit(std::string_view(numberText_, numberLength_));
      }
      column_ += static_cast<int>(numberLength_);
      return;
    }
    writeNumberAnew(n);
  }
  /// writeNumber for each of from, from - 1, ..., to; none when to > from.
  void writeNumbersDown(std::int64_t from, std::int64_t to);
  /// Sounds the bell: byte 7 to standard output.
  void ringBell();
  /// Waits seconds, or less when a key goes down; the key stays queued.
  void pauseForKey(int seconds);
  /// Shows what was drawn at once when the console is a terminal.
  void present() {
    if (terminal_) platform_.flushOutput();
  }
  /// Ends the run's use of the console with the terminal or the stream at the start of a line:
  /// on a terminal the colours reset, a line end unless the cursor is in column 1, the cursor
  /// shown; a stream whose last byte is not a line feed gets CR LF. Everything is written out.
  void finish();

  /// Whether standard output is a terminal rather than a file or a pipe.
  bool isTerminal() const { return terminal_; }
  /// The cursor's row (1 to 25).
  int row() const { return row_; }
  /// The cursor's column (1 to 80).
  int column() const { return column_; }

 private:
  /// Bytes for standard output: a terminal's go to the platform at once, a stream's are
  /// gathered first and handed over a few KiB at a time.
  void emit(std::string_view bytes) {
    if (terminal_) {
      platform_.writeOutput(bytes);
    } else if (bytes.size() <= kGatherSize - gathered_) {
      std::memcpy(gather_.data() + gathered_, bytes.data(), bytes.size());
      gathered_ += bytes.size();
    } else {
      emitPastFullGather(bytes);
    }
  }
  void emitPastFullGather(std::string_view bytes);
  /// The gathered bytes to the platform's output buffer.
  void handOver();
  /// The colour sequence of the current colours, to a terminal.
  void emitColour();
  /// The cursor move of a terminal.
  void placeCursor(int row, int column);
  [[noreturn]] static void failOffScreen();
  /// writeNumber for a number whose text cannot be stepped from the last: made anew.
  void writeNumberAnew(std::int64_t n);
  /// Changes the last number's text into that of n when n is one more or one less and has as
  /// many digits; whether it did.
  bool stepNumberText(std::int64_t n);

  Platform& platform_;
  bool terminal_;
  int foreground_ = colour::kLightGrey;
  int background_ = colour::kBlack;
  int row_ = 1;
  int column_ = 1;
  bool screenHeld_ = false;
  // The last number written, as written: the countdown and the entry counter move by one, so
  // the next text mostly differs in its last digit alone.
  char numberText_[kNumberTextCapacity + 1] = {};
  std::size_t numberLength_ = 0;
  std::int64_t lastNumber_ = 0;
  // What a redirected console has written and not yet handed to the platform: the countdown
  // writes a few bytes per index record, and a call through the platform for each costs more
  // than the copy.
  static constexpr std::size_t kGatherSize = 4096;
  std::array<char, kGatherSize> gather_;
  std::size_t gathered_ = 0;
  // The last byte handed to the platform; a line feed while none has been.
  char lastHandedOver_ = '\n';
};

}  // namespace corvwait
