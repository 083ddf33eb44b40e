/*
 * Plays the bytes a console writes into a grid of cells, and compares that grid with the text and
 * colours a test expects. feed sorts the bytes: printable characters go to put, line feeds to
 * lineFeed, and escape sequences to control, which hands colour sequences on to colour. These
 * share the cursor, the scrolling region and the current colours, so the picture depends on the
 * order of the bytes. An unknown byte or sequence ends in reject, which throws with the bytes made
 * readable.
 */
#include "support/terminal_screen.h"

#include <stdexcept>
#include <vector>

namespace corvwait::testing {
namespace {

// ANSI colour n is PC colour kPcOfAnsi[n]: ANSI orders red before blue, PC blue before red.
constexpr int kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Makes control bytes visible in failure messages: the escape byte becomes "ESC", and others
// outside printable ASCII become hexadecimal, so byte 7 is shown as \x07.
std::string printable(std::string_view bytes) {
  std::string shown;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0x1b) {
      shown += "ESC";
    } else if (byte < 32 || byte >= 127) {
      shown +=
          "\\x" + std::string(1, "0123456789abcdef"[byte >> 4]) + "0123456789abcdef"[byte & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

[[noreturn]] void reject(std::string_view what, std::string_view bytes) {
  throw std::runtime_error("terminal: " + std::string(what) + ": " + printable(bytes));
}

// The numbers of a parameter list "n;n;n"; an empty list is no number at all.
std::vector<int> numbers(std::string_view parameters, std::string_view sequence) {
  std::vector<int> values;
  if (parameters.empty()) return values;
  int value = 0;
  bool digits = false;
  for (const char c : parameters) {
    if (c == ';') {
      if (!digits) reject("empty parameter", sequence);
      values.push_back(value);
      value = 0;
      digits = false;
    } else if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      // Checking after each digit keeps value from overflowing: it is at most 9999 before a digit
      // is added, so it never passes 99999.
      if (value > 9999) reject("parameter out of range", sequence);
      digits = true;
    } else {
      reject("bad parameter", sequence);
    }
  }
  // The last number has no semicolon after it, so it is checked and stored here; a list such as
  // "10;" is rejected.
  if (!digits) reject("empty parameter", sequence);
  values.push_back(value);
  return values;
}

}  // namespace

TerminalScreen::TerminalScreen() = default;

// Takes positions counted from 1 and does not check them. Callers must stay within the grid, which
// is why put wraps before it writes and control refuses positions off the screen.
Cell& TerminalScreen::at(int row, int column) {
  return cells_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
}

const Cell& TerminalScreen::cell(int row, int column) const {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) {
    throw std::out_of_range("no cell at " + std::to_string(row) + "," + std::to_string(column));
  }
  return cells_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
}

std::string TerminalScreen::text(int row, int column, int length) const {
  std::string characters;
  // cell checks each position, so a stretch that runs past column 80 throws std::out_of_range
  // instead of going on in the next row.
  for (int i = 0; i < length; ++i) characters += cell(row, column + i).character;
  return characters;
}

std::string TerminalScreen::rowText(int row) const { return text(row, 1, kColumns); }

bool TerminalScreen::hasColours(int row, int column, int length, int foreground, int background,
                                std::string* why) const {
  for (int i = 0; i < length; ++i) {
    const Cell& c = cell(row, column + i);
    if (c.foreground != foreground || c.background != background) {
      if (why != nullptr) {
        *why = "row " + std::to_string(row) + " column " + std::to_string(column + i) + " is " +
               std::to_string(c.foreground) + " on " + std::to_string(c.background);
      }
      return false;
    }
  }
  return true;
}

std::string TerminalScreen::picture() const {
  std::string lines;
  for (int row = 1; row <= kRows; ++row) lines += rowText(row) + "\n";
  return lines;
}

void TerminalScreen::follow(const std::string& stream) {
  if (stream.size() < followed_) throw std::logic_error("terminal: the followed stream shrank");
  // followed_ counts the bytes already taken from the stream, so after 100 bytes a stream of 130
  // feeds only the last 30.
  feed(std::string_view(stream).substr(followed_));
  followed_ = stream.size();
}

void TerminalScreen::feed(std::string_view bytes) {
  // New bytes join whatever an earlier call left unfinished, so a sequence may be split between
  // calls at any point.
  pending_.append(bytes);
  std::size_t i = 0;
  while (i < pending_.size()) {
    const char c = pending_[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0x1b) {
      // ESC [ then an optional '?', parameters and one final byte.
      if (i + 1 == pending_.size()) break;
      if (pending_[i + 1] != '[') reject("unknown escape", pending_.substr(i, 2));
      std::size_t end = i + 2;
      while (end < pending_.size() && (pending_[end] == '?' || pending_[end] == ';' ||
                                       (pending_[end] >= '0' && pending_[end] <= '9'))) {
        ++end;
      }
      // The final byte has not come yet. Leaving the loop with i still at the escape byte keeps
      // the whole sequence for the next call.
      if (end == pending_.size()) break;
      const std::string_view sequence = std::string_view(pending_).substr(i, end + 1 - i);
      // Strips the two leading bytes and the final one: a cursor sequence with parameters "10;25"
      // and final H is 8 bytes long, and the 5 in the middle are passed on.
      control(sequence.substr(2, sequence.size() - 3), pending_[end]);
      i = end + 1;
    } else if (c == '\r') {
      column_ = 1;
      ++i;
    } else if (c == '\n') {
      lineFeed();
      ++i;
    } else if (c == '\a') {
      ++bells_;
      ++i;
    } else if (byte >= 32 && byte < 127) {
      put(c);
      ++i;
    } else {
      reject("unexpected byte", pending_.substr(i, 1));
    }
  }
  // Only interpreted bytes are removed; an unfinished sequence moves to the front.
  pending_.erase(0, i);
}

void TerminalScreen::put(char character) {
  // Wrapping waits for the next character, so a full row leaves column_ at 81. A carriage return
  // at that point goes back to column 1 of the same row, and no line is skipped.
  if (column_ > kColumns) {  // The character after column 80 wraps to the next row.
    column_ = 1;
    lineFeed();
  }
  at(row_, column_) = Cell{character, foreground_, background_};
  ++column_;
}

// Moves down without touching the column. Only on the last row of the scrolling region does the
// text scroll; below the region the cursor moves on and then stays on row 25.
void TerminalScreen::lineFeed() {
  if (row_ == bottom_) {
    scrollUp();
  } else if (row_ < kRows) {
    ++row_;
  }
}

void TerminalScreen::scrollUp() {
  // Rows are copied from the top down, so each is read before it is overwritten. The region's top
  // row is lost, and rows outside the region stay as they are.
  for (int row = top_; row < bottom_; ++row) {
    for (int column = 1; column <= kColumns; ++column) at(row, column) = at(row + 1, column);
  }
  for (int column = 1; column <= kColumns; ++column) {
    // The freed row takes the current colours, not the unset ones, so a colour set before a scroll
    // shows up in the blanks.
    at(bottom_, column) = Cell{' ', foreground_, background_};
  }
}

void TerminalScreen::control(std::string_view parameters, char final) {
  const std::string sequence = "\x1b[" + std::string(parameters) + final;
  // This has to come before numbers, which would reject the question mark.
  if (parameters == "?25" && (final == 'h' || final == 'l')) {
    cursorVisible_ = final == 'h';
    return;
  }
  const std::vector<int> values = numbers(parameters, sequence);
  switch (final) {
    case 'm':
      colour(parameters);
      return;
    case 'J':
      // Only parameter 2, the whole screen, is accepted. The cells take the current colours and
      // the cursor stays where it is.
      if (values != std::vector<int>{2}) reject("unknown erase", sequence);
      for (int row = 1; row <= kRows; ++row) {
        for (int column = 1; column <= kColumns; ++column) {
          at(row, column) = Cell{' ', foreground_, background_};
        }
      }
      return;
    case 'H':
      if (values.empty()) {
        row_ = column_ = 1;
        return;
      }
      if (values.size() != 2 || values[0] < 1 || values[0] > kRows || values[1] < 1 ||
          values[1] > kColumns) {
        reject("cursor position off the screen", sequence);
      }
      row_ = values[0];
      column_ = values[1];
      return;
    case 'r':
      if (values.empty()) {
        top_ = 1;
        // A region needs at least two rows, so "5;5" is rejected while "5;6" is accepted.
        bottom_ = kRows;
      } else if (values.size() == 2 && values[0] >= 1 && values[0] < values[1] &&
                 values[1] <= kRows) {
        top_ = values[0];
        bottom_ = values[1];
      } else {
        reject("bad scrolling region", sequence);
      }
      row_ = column_ = 1;  // Setting the region homes the cursor.
      return;
    default:
      reject("unknown sequence", sequence);
  }
}

// Maps through kPcOfAnsi: 34 gives foreground 1, 91 gives 8 + 4 = 12, and 43 gives background 6.
// When the value is refused, both colours are left unchanged.
bool applyColourParameter(int value, int& foreground, int& background) {
  if (value == 0) {
    foreground = background = TerminalScreen::kUnset;
  } else if (value == 39) {
    foreground = TerminalScreen::kUnset;
  } else if (value == 49) {
    background = TerminalScreen::kUnset;
  } else if (value >= 30 && value <= 37) {
    foreground = kPcOfAnsi[value - 30];
  } else if (value >= 90 && value <= 97) {
    foreground = 8 + kPcOfAnsi[value - 90];
  } else if (value >= 40 && value <= 47) {
    background = kPcOfAnsi[value - 40];
  } else {
    return false;
  }
  return true;
}

void TerminalScreen::colour(std::string_view parameters) {
  const std::string sequence = "\x1b[" + std::string(parameters) + "m";
  const std::vector<int> values = numbers(parameters, sequence);
  if (values.empty()) reject("colour reset", sequence);  // Would fall back to the theme's.
  // Parameters take effect from left to right: "0;97;44" first unsets both colours, then sets
  // foreground 15 and background 1. A 0 placed last would undo the others.
  for (const int value : values) {
    // 0 is the run's last colour: the terminal's own for whatever comes next. The console
    // never hands the terminal's own back in the middle of a screen (39, 49).
    if (value == 39 || value == 49 || !applyColourParameter(value, foreground_, background_)) {
      reject("unknown colour", sequence);
    }
  }
}

// Builds the full expected grid first and then compares it row by row, so stray characters outside
// the spans are found too. Where spans overlap, the later one wins.
std::string compareScreen(const TerminalScreen& screen, const std::vector<Span>& spans,
                          int blankForeground, int blankBackground) {
  using Row = std::vector<Cell>;
  std::vector<Row> expected(
      TerminalScreen::kRows,
      Row(TerminalScreen::kColumns, Cell{' ', blankForeground, blankBackground}));
  for (const Span& span : spans) {
    for (std::size_t i = 0; i < span.text.size(); ++i) {
      // Counted from 0 here. A span column of 0 wraps round to the largest size_t, so the single
      // upper check below catches it as well.
      const auto column = static_cast<std::size_t>(span.column - 1) + i;
      if (span.row < 1 || span.row > TerminalScreen::kRows || column >= TerminalScreen::kColumns) {
        throw std::out_of_range("span off the screen: " + span.text);
      }
      expected[static_cast<std::size_t>(span.row - 1)][column] =
          Cell{span.text[i], span.foreground, span.background};
    }
  }
  std::string differences;
  for (int row = 1; row <= TerminalScreen::kRows; ++row) {
    const Row& want = expected[static_cast<std::size_t>(row - 1)];
    std::string wantText;
    for (const Cell& c : want) wantText += c.character;
    if (screen.rowText(row) != wantText) {
      differences += "row " + std::to_string(row) + " is   \"" + screen.rowText(row) + "\"\n" +
                     "       want \"" + wantText + "\"\n";
      // Once the text differs, colour differences in that row would only add noise, so they are
      // not reported.
      continue;
    }
    for (int column = 1; column <= TerminalScreen::kColumns; ++column) {
      const Cell& got = screen.cell(row, column);
      const Cell& cell = want[static_cast<std::size_t>(column - 1)];
      if (got.foreground != cell.foreground || got.background != cell.background) {
        differences += "row " + std::to_string(row) + " column " + std::to_string(column) + " ('" +
                       std::string(1, got.character) + "') is " + std::to_string(got.foreground) +
                       " on " + std::to_string(got.background) + ", want " +
                       std::to_string(cell.foreground) + " on " + std::to_string(cell.background) +
                       "\n";
        // Only the first wrong colour of a row is reported, which keeps a wrongly coloured row
        // from filling the message with up to 80 lines.
        break;
      }
    }
  }
  return differences;
}

}  // namespace corvwait::testing
