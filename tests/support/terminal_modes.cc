/*
 * Reads terminal settings with tcgetattr and never changes them. The yes-or-no checks give false
 * for a descriptor that is not a terminal, so false from readsSingleKeys does not prove line mode.
 */
#include "support/terminal_modes.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

namespace corvwait::testing {

std::string terminalModes(int fd) {
  termios modes;
  // Two descriptors without a terminal give equal texts, so a comparison alone does not show that
  // a terminal was there.
  if (tcgetattr(fd, &modes) != 0) return "no terminal";
  std::string text = std::to_string(modes.c_iflag) + " " + std::to_string(modes.c_oflag) + " " +
                     std::to_string(modes.c_cflag) + " " + std::to_string(modes.c_lflag);
  for (const cc_t c : modes.c_cc) text.append(" ").append(std::to_string(c));
  return text;
}

bool isLineMode(int fd) {
  termios modes;
  return tcgetattr(fd, &modes) == 0 && (modes.c_lflag & ICANON) != 0 && (modes.c_lflag & ECHO) != 0;
}

bool isEchoing(int fd) {
  termios modes;
  return tcgetattr(fd, &modes) == 0 && (modes.c_lflag & ECHO) != 0;
}

TerminalWatch::TerminalWatch(const std::string& path) {
  // O_NOCTTY keeps the watched terminal from becoming this process's controlling terminal.
  fd_ = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error("cannot open the terminal " + path);
}

TerminalWatch::~TerminalWatch() { close(fd_); }

bool readsSingleKeys(int fd) {
  termios modes;
  return tcgetattr(fd, &modes) == 0 && (modes.c_lflag & ICANON) == 0;
}

// The qualified name is needed: inside the class, the plain name finds this member, which takes no
// argument.
bool TerminalWatch::readsSingleKeys() const { return corvwait::testing::readsSingleKeys(fd_); }

}  // namespace corvwait::testing
