// A recording terminal for tests: it takes the bytes that the console writes to a terminal and
// keeps the 80 by 25 cells they draw, the cursor, the cursor's visibility and the bells.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace corvwait::testing {

/// One character cell: the character and its colours as PC palette numbers.
struct Cell {
  char character = ' ';
  int foreground = -1;
  int background = -1;
  friend bool operator==(const Cell&, const Cell&) = default;
  /// Shows the cell as 'c' fg/bg in test messages.
  friend std::ostream& operator<<(std::ostream& out, const Cell& cell) {
    return out << '\'' << cell.character << "' " << cell.foreground << '/' << cell.background;
  }
};

/// Applies one parameter of an SGR colour sequence (ESC [ ... m) to colours held as PC
/// palette numbers (-1 for the terminal's own): 0, 39 and 49 go back to the terminal's own,
/// 30-37 and 90-97 set the foreground, 40-47 the background. False for any other value.
bool applyColourParameter(int value, int& foreground, int& background);

/// The terminal's screen as the console's output draws it. It understands only what the
/// console writes: the colour, clear, cursor-position, scroll-region and cursor-visibility
/// sequences, CR, LF, BEL and printable ASCII. Anything else throws std::runtime_error, so
/// that a stray byte fails the test instead of going unnoticed.
class TerminalScreen {
 public:
  /// A colour not yet set: what the terminal held before the console first drew on it.
  static constexpr int kUnset = -1;
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  TerminalScreen();

  /// Interprets bytes; a sequence cut off at the end waits for the rest.
  void feed(std::string_view bytes);
  /// Feeds what stream holds beyond the bytes already taken from it, for following a stream
  /// that only grows (the fake platform's output).
  void follow(const std::string& stream);

  /// The cell at row and column, both counted from 1.
  const Cell& cell(int row, int column) const;
  /// The characters of length cells from row and column on.
  std::string text(int row, int column, int length) const;
  /// The 80 characters of a row.
  std::string rowText(int row) const;
  /// Whether every cell of the span has these colours; a mismatch is described in *why.
  bool hasColours(int row, int column, int length, int foreground, int background,
                  std::string* why = nullptr) const;
  /// The whole screen as 25 lines of 80 characters, for messages and captures.
  std::string picture() const;

  /// The cursor's row.
  int cursorRow() const { return row_; }
  /// The cursor's column; 81 after a character in column 80, until the next one wraps.
  int cursorColumn() const { return column_; }
  /// Whether the text cursor is shown.
  bool cursorVisible() const { return cursorVisible_; }
  /// How many bells sounded.
  int bells() const { return bells_; }
  /// The current foreground colour.
  int foreground() const { return foreground_; }
  /// The current background colour.
  int background() const { return background_; }

 private:
  void put(char character);
  void lineFeed();
  void scrollUp();
  void control(std::string_view parameters, char final);
  void colour(std::string_view parameters);
  Cell& at(int row, int column);

  Cell cells_[kRows][kColumns];
  int row_ = 1;
  int column_ = 1;
  int top_ = 1;
  int bottom_ = kRows;
  bool cursorVisible_ = true;
  int bells_ = 0;
  int foreground_ = kUnset;
  int background_ = kUnset;
  std::string pending_;
  std::size_t followed_ = 0;
};

/// A text expected on the screen: where it starts and its colours.
struct Span {
  int row = 1;
  int column = 1;
  std::string text;
  int foreground = 7;
  int background = 0;
};

/// Compares every cell of the screen with the spans laid on a screen of blanks in the given
/// colours: empty when all agree, otherwise a line for each row that differs.
std::string compareScreen(const TerminalScreen& screen, const std::vector<Span>& spans,
                          int blankForeground = 7, int blankBackground = 0);

}  // namespace corvwait::testing
