#include "console/console.h"

#include <algorithm>
#include <string>

#include "base/failure.h"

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

/// The terminal's size when it is smaller than the screen; a size the system does not tell
/// counts as room enough, as a terminal has always been taken to be.
std::optional<TerminalSize> sizeTooSmall(Platform& platform) {
  if (!platform.outputIsTerminal()) return std::nullopt;
  const std::optional<TerminalSize> size = platform.outputTerminalSize();
  if (!size || (size->columns >= kScreenColumns && size->rows >= kScreenRows)) return std::nullopt;
  return size;
}

}  // namespace

Console::Console(Platform& platform)
    : platform_(platform),
      outputTerminal_(platform.outputIsTerminal()),
      tooSmall_(sizeTooSmall(platform)),
      terminal_(outputTerminal_ && !tooSmall_) {}

void Console::configure(const ConsoleSettings& settings) {
  summary_ = settings.summary;
  if (!summary_) return;
  terminal_ = false;
  // Room for a failure report taken now: the report allocates nothing, even out of memory.
  gathered_.reserve(2 * kBufferSize);
}

namespace {

/// Makes text one line in place, allocating nothing: every control byte a blank, runs of
/// blanks one, none at either end.
void makeOneLine(std::string& text) {
  std::size_t kept = 0;
  bool blank = false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 32 || byte == 127) {
      blank = kept > 0;
      continue;
    }
    if (blank) text[kept++] = ' ';
    blank = false;
    text[kept++] = c;
  }
  text.resize(kept);
}

}  // namespace

Console::~Console() {
  try {
    flush();
  } catch (...) {
    // Progress output is best effort.
  }
}

void Console::flushThenEmit(std::string_view bytes) {
  flush();
  if (bytes.size() >= kBufferSize) {
    deliver(bytes);
    lastWritten_ = bytes.back();
    return;
  }
  std::memcpy(buffer_.data(), bytes.data(), bytes.size());
  buffered_ = bytes.size();
}

void Console::flush() {
  if (buffered_ == 0) return;
  const std::size_t size = buffered_;
  buffered_ = 0;
  lastWritten_ = buffer_[size - 1];
  deliver(std::string_view(buffer_.data(), size));
}

void Console::deliver(std::string_view bytes) {
  if (summary_) {
    gathered_.append(bytes);
  } else if (outputHeld_) {
    heldOutput_.append(bytes);
  } else {
    platform_.writeOutput(bytes);
  }
}

void Console::releaseOutput() noexcept {
  outputHeld_ = false;
  try {
    if (!heldOutput_.empty()) platform_.writeOutput(heldOutput_);
    heldOutput_.clear();
    flush();
  } catch (...) {
    // Progress output is best effort.
  }
}

void Console::emitColour() { emit(colourSequence(foreground_, background_)); }

void Console::placeCursor(int row, int column) {
  row_ = row;
  column_ = column;
  emit(cursorSequence(row, column));
}

void Console::failOffScreen() { throw Failure(message::kIllegalFunctionCall); }

void Console::clearScreen() {
  if (summary_) {
    buffered_ = 0;
    gathered_.clear();
  }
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
  // A text that fits the row goes out as it is.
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

void Console::writeNumbersDown(std::int64_t from, std::int64_t to) {
  if (summary_) return;
  for (std::int64_t n = from; n >= to;) {
    countdown_.moveTo(n);
    // n - to is taken unsigned, where it is exact as n >= to: the signed difference could
    // overflow.
    const std::uint64_t after = static_cast<std::uint64_t>(n) - static_cast<std::uint64_t>(to);
    const std::uint64_t sameLength = countdown_.sameLengthDown();
    if (sameLength > after) {
      writeSameLengthDown(after + 1);
      return;
    }
    writeSameLengthDown(sameLength);
    n -= static_cast<std::int64_t>(sameLength);
  }
}

void Console::writeSameLengthDown(std::uint64_t count) {
  // Row by row, each row's numbers in one call, with the line ends and the buffer's write-outs
  // before the same numbers as writeNumberText's, so that the stream and its writes stay the
  // same. The rows' room is divided once per call, the buffer's only near its end.
  const std::size_t length = countdown_.length();
  constexpr std::size_t kLastStart = kBufferSize - Countdown::kRoomSize;
  const auto fullRow = static_cast<std::size_t>(static_cast<unsigned>(kScreenColumns) /
                                                static_cast<unsigned>(length));
  std::size_t rowLeft = static_cast<std::size_t>(kScreenColumns + 1 - column_) / length;
  bool first = true;
  for (;;) {
    if (rowLeft == 0) {
      endLine();
      rowLeft = fullRow;
    }
    if (buffered_ > kLastStart) flush();
    std::size_t fit = rowLeft;
    if (buffered_ + (fit - 1) * length > kLastStart) fit = (kLastStart - buffered_) / length + 1;
    const auto now = static_cast<std::size_t>(std::min<std::uint64_t>(fit, count));
    char* const start = buffer_.data() + buffered_;
    char* const end = first ? countdown_.writeDown(now, start) : countdown_.writeBelow(now, start);
    const auto written = static_cast<std::size_t>(end - start);
    buffered_ += written;
    column_ += static_cast<int>(written);
    rowLeft -= now;
    count -= now;
    if (count == 0) return;
    first = false;
  }
}

void Console::ringBell() { emit("\a"); }

void Console::pauseForKey(int seconds) {
  flush();
  if (summary_) {
    platform_.pause(seconds);
  } else {
    platform_.pauseForKey(seconds);
  }
}

void Console::beginReport() {
  if (!summary_) return;
  buffered_ = 0;
  gathered_.clear();
}

void Console::setSummary(std::string_view text) {
  if (!summary_) return;
  buffered_ = 0;
  gathered_.assign(text);
}

void Console::finish() {
  if (summary_) {
    flush();
    makeOneLine(gathered_);
    platform_.writeOutput(gathered_);
    platform_.writeOutput("\n");
    gathered_.clear();
    return;
  }
  if (terminal_) {
    // The shell's prompt starts on a clean line, in the terminal's own colours.
    emit(column_ == 1 ? "\x1b[0m\x1b[?25h" : "\x1b[0m\r\n\x1b[?25h");
    column_ = 1;
  } else {
    const char last = buffered_ > 0 ? buffer_[buffered_ - 1] : lastWritten_;
    if (last != '\n') emit("\r\n");  // The next night's log starts on its own line.
  }
  flush();
  if (screenHeld_) {
    screenHeld_ = false;
    platform_.setScreenHeld(false);
  }
}

}  // namespace corvwait
