/*
 * Carries out a small set of terminal escape sequences through console API calls. Bytes enter
 * through write, which splits them into plain text, line feeds and sequences; text goes straight
 * to the console, while a finished sequence is turned into numbers and carried out against the
 * console's current window, cursor and colours. The parsing state lasts from one call to the next,
 * as does the scroll region, which decides later how a line feed behaves.
 */
#include "platform/windows_console.h"

#include <algorithm>

namespace corvwait {

ConsoleApiWriter::ConsoleApiWriter(HANDLE output, WORD startAttributes,
                                   CONSOLE_CURSOR_INFO startCursor)
    : output_(output), startAttributes_(startAttributes), startCursor_(startCursor) {}

// A sequence may be split between calls: "\x1b[3" and then "1m" still gives 31, as state_ and
// parameters_ keep the first part. Text is never kept back.
void ConsoleApiWriter::write(std::string_view bytes) {
  std::size_t textStart = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (state_ == State::kText) {
      if (c != '\x1b' && c != '\n') continue;
      writeText(bytes.substr(textStart, i - textStart));
      if (c == '\n') {
        lineFeed();
      } else {
        state_ = State::kEscape;
      }
      textStart = i + 1;
      continue;
    }
    // Moves the start of text past each byte of a sequence, so none of them is printed.
    textStart = i + 1;
    if (state_ == State::kEscape) {
      state_ = c == '[' ? State::kSequence : State::kText;
      parameters_.clear();
      privateMode_ = false;
    } else if (c == '?' && parameters_.empty()) {
      // Counts as the private mark only before the first parameter.
      privateMode_ = true;
    } else if ((c >= '0' && c <= '9') || c == ';') {
      parameters_.push_back(c);
    } else {
      perform(c);
      state_ = State::kText;
    }
  }
  if (state_ == State::kText) writeText(bytes.substr(textStart));
}

void ConsoleApiWriter::writeText(std::string_view text) const {
  while (!text.empty()) {
    DWORD put = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 4096));
    // Stopping on zero progress as well as on failure keeps the loop from running forever; the
    // rest of the text is dropped.
    if (!WriteConsoleA(output_, text.data(), chunk, &put, nullptr) || put == 0) return;
    text.remove_prefix(put);
  }
}

// Starts with one 0, so values[0] exists even without parameters: "" gives {0}, "5;" gives {5, 0}.
// The cap of 9999 keeps long digit runs from overflowing int.
std::vector<int> ConsoleApiWriter::numbers() const {
  std::vector<int> values{0};
  for (const char c : parameters_) {
    if (c == ';') {
      values.push_back(0);
    } else {
      values.back() = std::min(values.back() * 10 + (c - '0'), 9999);
    }
  }
  return values;
}

bool ConsoleApiWriter::screenInformation(CONSOLE_SCREEN_BUFFER_INFO& information) const {
  return GetConsoleScreenBufferInfo(output_, &information) != 0;
}

void ConsoleApiWriter::perform(char command) {
  const std::vector<int> values = numbers();
  CONSOLE_SCREEN_BUFFER_INFO information;
  if (!screenInformation(information)) return;
  const SMALL_RECT window = information.srWindow;
  switch (command) {
    case 'H': {
      // Rows and columns count from 1 at the window's corner, not the buffer's: with window.Top
      // 100, row 5 is buffer row 104. A missing or zero value becomes 1.
      const int row = std::max(values[0], 1);
      const int column = std::max(values.size() > 1 ? values[1] : 1, 1);
      COORD place;
      place.X = static_cast<SHORT>(std::min(window.Left + column - 1, information.dwSize.X - 1));
      place.Y = static_cast<SHORT>(std::min(window.Top + row - 1, information.dwSize.Y - 1));
      SetConsoleCursorPosition(output_, place);
      break;
    }
    case 'J': {
      const auto width = static_cast<DWORD>(information.dwSize.X);
      const auto rows = static_cast<DWORD>(window.Bottom - window.Top + 1);
      const COORD origin{0, window.Top};
      DWORD done = 0;
      // The fill runs on from row to row across the buffer's full width, so 120 columns and 30
      // rows take one fill of 3600 cells.
      FillConsoleOutputCharacterA(output_, ' ', width * rows, origin, &done);
      FillConsoleOutputAttribute(output_, information.wAttributes, width * rows, origin, &done);
      break;
    }
    case 'm':
      setColours(values, information.wAttributes);
      break;
    case 'r':
      // A regionBottom_ of 0 means no region, and lineFeed then scrolls nothing itself.
      regionTop_ = parameters_.empty() ? 0 : std::max(values[0], 1);
      regionBottom_ = parameters_.empty() || values.size() < 2 ? 0 : values[1];
      // Setting the region homes the cursor, as a terminal does.
      SetConsoleCursorPosition(output_, COORD{window.Left, window.Top});
      break;
    case 'l':
    case 'h':
      if (privateMode_ && values[0] == 25) {
        // Starts from the saved cursor so that its size is kept and only visibility changes.
        CONSOLE_CURSOR_INFO cursor = startCursor_;
        cursor.bVisible = command == 'h';
        SetConsoleCursorInfo(output_, &cursor);
      }
      break;
    default:
      break;  // Nothing else is written to the screen.
  }
}

// Applies the values in order, so "0;31" first restores the starting colours and then sets red: 31
// - 30 is 1, which becomes console bit 4. A background goes four bits higher, so 44 gives 0x10.
void ConsoleApiWriter::setColours(const std::vector<int>& values, WORD attributes) const {
  // ANSI orders red, green, blue from bit 0 up; the console's attribute from bit 2 down.
  const auto consoleColour = [](int ansi) {
    return static_cast<WORD>(((ansi & 1) ? 4 : 0) | (ansi & 2) | ((ansi & 4) ? 1 : 0));
  };
  for (const int value : values) {
    if (value == 0) {
      attributes = startAttributes_;
    } else if (value >= 30 && value <= 37) {
      attributes = static_cast<WORD>((attributes & 0xF0) | consoleColour(value - 30));
    } else if (value >= 90 && value <= 97) {
      attributes = static_cast<WORD>((attributes & 0xF0) | consoleColour(value - 90) | 8);
    } else if (value >= 40 && value <= 47) {
      attributes = static_cast<WORD>((attributes & 0x0F) | (consoleColour(value - 40) << 4));
    }
  }
  SetConsoleTextAttribute(output_, attributes);
}

void ConsoleApiWriter::lineFeed() const {
  CONSOLE_SCREEN_BUFFER_INFO information;
  // Only a cursor on the region's last row needs the scroll below.
  if (regionBottom_ == 0 || !screenInformation(information) ||
      information.dwCursorPosition.Y != information.srWindow.Top + regionBottom_ - 1) {
    writeText("\n");
    return;
  }
  const SHORT top = static_cast<SHORT>(information.srWindow.Top + regionTop_ - 1);
  const SHORT bottom = static_cast<SHORT>(information.srWindow.Top + regionBottom_ - 1);
  const SMALL_RECT moved{0, static_cast<SHORT>(top + 1),
                         static_cast<SHORT>(information.dwSize.X - 1), bottom};
  CHAR_INFO blank;
  blank.Char.UnicodeChar = L' ';
  blank.Attributes = information.wAttributes;
  // With region 1 to 20 and the window at row 100, rows 101 to 119 move up by one and row 119 is
  // blanked; rows outside the region and the cursor stay put.
  ScrollConsoleScreenBufferW(output_, &moved, nullptr, COORD{0, top}, &blank);
}

}  // namespace corvwait
