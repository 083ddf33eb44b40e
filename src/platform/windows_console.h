// The screen drawn through the console API, for a Windows console that ignores escape
// sequences.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/windows_system.h"

namespace corvwait {

/// Draws the escape sequences that the screen uses through the console API, for a console
/// that has no virtual-terminal processing (Windows 7 and 8.1): cursor placement, the 16
/// colours, clearing, the scrolling region of rows 1 to 24 and the cursor's visibility.
class ConsoleApiWriter {
 public:
  /// Draws on the console screen buffer output; startAttributes are the colours that "ESC [0m"
  /// puts back, startCursor the cursor whose size a shown or hidden cursor keeps, both as the
  /// run found the console.
  ConsoleApiWriter(HANDLE output, WORD startAttributes, CONSOLE_CURSOR_INFO startCursor);

  /// Draws bytes: text as it is, the sequences as the console API can, a sequence split
  /// between two calls as well.
  void write(std::string_view bytes);

 private:
  enum class State { kText, kEscape, kSequence };

  void writeText(std::string_view text) const;
  std::vector<int> numbers() const;
  bool screenInformation(CONSOLE_SCREEN_BUFFER_INFO& information) const;
  void perform(char command);
  void setColours(const std::vector<int>& values, WORD attributes) const;
  /// A line feed on the region's last row moves the region's rows up by one; anywhere else it
  /// is the console's own.
  void lineFeed() const;

  HANDLE output_;
  WORD startAttributes_;
  CONSOLE_CURSOR_INFO startCursor_;
  State state_ = State::kText;
  std::string parameters_;
  bool privateMode_ = false;
  int regionTop_ = 0;
  int regionBottom_ = 0;
};

}  // namespace corvwait
