// Test support for looking at a terminal's modes: the keyboard modes a run leaves or sets.
#pragma once

#include <string>

namespace corvwait::testing {

/// The modes of the terminal at fd (flags and control characters), to compare two moments.
std::string terminalModes(int fd);

/// Whether the terminal at fd reads whole lines with echo, as a shell leaves it.
bool isLineMode(int fd);

/// Whether the terminal at fd echoes what is typed.
bool isEchoing(int fd);

/// Whether the terminal at fd hands over each key as it comes rather than whole lines (its
/// canonical mode is off), as corvwait sets it for the pause and the key wait.
bool readsSingleKeys(int fd);

/// Another program's terminal, opened by its path only to look at its modes (nothing is read
/// from it or written to it); closed at destruction.
class TerminalWatch {
 public:
  /// Opens the terminal at path; throws std::runtime_error when it cannot.
  explicit TerminalWatch(const std::string& path);
  ~TerminalWatch();
  TerminalWatch(const TerminalWatch&) = delete;
  TerminalWatch& operator=(const TerminalWatch&) = delete;

  /// Whether the terminal hands over each key as it comes rather than whole lines (its
  /// canonical mode is off), as corvwait sets it while it waits for a key.
  bool readsSingleKeys() const;

 private:
  int fd_ = -1;
};

}  // namespace corvwait::testing
