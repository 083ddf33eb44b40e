// The console primitives: a text screen of 80 by 25 colour cells on a terminal, or its plain
// text on standard output when that is a file or a pipe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "console/countdown.h"
#include "platform/platform.h"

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

/// How the console shows the run.
struct ConsoleSettings {
  /// Gathers what the run says instead of writing it, and writes it at the end as one line
  /// ending in LF (--summary): no screen, no progress, no key asked for, plain pauses.
  bool summary = false;
};

/// The screen the run draws on. On a terminal of at least 80 by 25 it writes escape sequences;
/// otherwise (a file, a pipe, a smaller terminal) only the text, its line ends and the bells
/// reach standard output. What it writes is held and written
/// out when its buffer is full, when a terminal's screen is shown, at the pause and at the end.
class Console {
 public:
  explicit Console(Platform& platform);
  /// Writes out what it still holds; nothing thrown.
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  /// Takes the run's settings; given before anything is written.
  void configure(const ConsoleSettings& settings);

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
  /// A summary forgets what it gathered.
  void clearScreen();
  /// Writes text at the cursor; starts a new line first when it does not fit the row.
  void writeText(std::string_view text);
  /// Moves the cursor to column 1 of the next row; from row 24 or 25, rows 1 to 24 move up one
  /// row instead (row 25 stays) and the cursor goes to row 24.
  void endLine();
  /// Writes n as numberText and one blank, as one text.
  void writeNumber(std::int64_t n) {
    if (summary_) return;  // Progress is no part of a summary.
    countdown_.moveTo(n);
    writeNumberText(countdown_.room(), countdown_.length());
  }
  /// writeNumber for each of from, from - 1, ..., to; none when to > from.
  void writeNumbersDown(std::int64_t from, std::int64_t to);
  /// Sounds the bell: byte 7 to standard output.
  void ringBell();
  /// Waits seconds, or less when a key goes down; the key stays queued. A summary waits the
  /// plain seconds.
  void pauseForKey(int seconds);
  /// Shows what was written at once when standard output is a terminal, the screen's or a
  /// small one's plain text alike.
  void present() {
    if (outputTerminal_) flush();
  }
  /// Ends the run's use of the console with the terminal or the stream at the start of a line:
  /// on a terminal the colours reset, a line end unless the cursor is in column 1, the cursor
  /// shown; a stream whose last byte is not a line feed gets CR LF. Everything is written out.
  void finish();

  /// Keeps everything written from now on, flushes included, from standard output until
  /// releaseOutput(): a terminal that the sysop stopped (Ctrl-S) cannot hold the run up then.
  void holdOutput() { outputHeld_ = true; }
  /// Writes out what holdOutput() kept, and what is buffered after it; nothing thrown.
  void releaseOutput() noexcept;

  /// Where a failure report starts: a summary forgets what it gathered, so that its line is
  /// the report's text.
  void beginReport();
  /// The summary's line for a run that ended well, in place of what it gathered.
  void setSummary(std::string_view text);
  /// Whether the console gathers a summary (and asks for no key).
  bool gathers() const { return summary_; }

  /// Whether the screen is drawn: standard output is a terminal, and not one too small for it.
  bool isTerminal() const { return terminal_; }
  /// The size of the terminal that standard output is when it is too small for the screen,
  /// which then gets the plain text instead.
  const std::optional<TerminalSize>& tooSmallTerminal() const { return tooSmall_; }
  /// The cursor's row (1 to 25).
  int row() const { return row_; }
  /// The cursor's column (1 to 80).
  int column() const { return column_; }

 private:
  /// Bytes for standard output, kept in the buffer until it is flushed or full.
  void emit(std::string_view bytes) {
    if (bytes.size() <= kBufferSize - buffered_) {
      std::memcpy(buffer_.data() + buffered_, bytes.data(), bytes.size());
      buffered_ += bytes.size();
    } else {
      flushThenEmit(bytes);
    }
  }
  /// emit for bytes that do not fit the buffer's free room.
  void flushThenEmit(std::string_view bytes);
  /// Writes out what the buffer holds.
  void flush();
  /// Hands bytes to standard output, or to the summary, or keeps them while the output is
  /// held.
  void deliver(std::string_view bytes);
  /// A number's text at the cursor, as writeText puts it: the first length bytes of room.
  void writeNumberText(const Countdown::Room& room, std::size_t length) {
    // A text of at most 21 bytes fits a row from column 1, so one line end is enough.
    if (length > static_cast<std::size_t>(kScreenColumns + 1 - column_)) endLine();
    if (buffered_ > kBufferSize - room.size()) flush();
    std::memcpy(buffer_.data() + buffered_, room.data(), room.size());
    buffered_ += length;
    column_ += static_cast<int>(length);
  }
  /// writeNumbersDown for count numbers from the countdown's own, all of its text's length.
  void writeSameLengthDown(std::uint64_t count);
  /// The colour sequence of the current colours, to a terminal.
  void emitColour();
  /// The cursor move of a terminal.
  void placeCursor(int row, int column);
  [[noreturn]] static void failOffScreen();

  Platform& platform_;
  bool outputTerminal_;
  std::optional<TerminalSize> tooSmall_;
  bool terminal_;
  bool summary_ = false;
  std::string gathered_;  // What a summary has been told since the screen was last cleared.
  int foreground_ = colour::kLightGrey;
  int background_ = colour::kBlack;
  int row_ = 1;
  int column_ = 1;
  bool screenHeld_ = false;
  // The countdown and the entry counter move by one: the next text is mostly the last with
  // its last digit changed.
  Countdown countdown_;
  // What is written and not yet out: a redirected console writes a few bytes per index record,
  // and a call through the platform for each costs more than the copy.
  static constexpr std::size_t kBufferSize = 4096;
  std::array<char, kBufferSize> buffer_;
  std::size_t buffered_ = 0;
  // The last byte written out; a line feed while none has been.
  char lastWritten_ = '\n';
  bool outputHeld_ = false;
  std::string heldOutput_;  // What was written out while the output was held, in order.
};

/// The console's output held back for as long as it lives, then written out.
class ConsoleOutputHeld {
 public:
  explicit ConsoleOutputHeld(Console& console) : console_(console) { console_.holdOutput(); }
  ~ConsoleOutputHeld() { console_.releaseOutput(); }
  ConsoleOutputHeld(const ConsoleOutputHeld&) = delete;
  ConsoleOutputHeld& operator=(const ConsoleOutputHeld&) = delete;

 private:
  Console& console_;
};

}  // namespace corvwait
