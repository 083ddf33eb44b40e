// The board's own codes as the tests model them, apart from the code under test: where a
// caller's name could hold a code that the bulletin must not pass on.
#pragma once

#include <cctype>
#include <cstddef>
#include <string_view>

namespace corvwait::testing {

/// Whether the "@" at `at` of text starts one of the board's codes: "@X" or "@x" and two
/// hexadecimal digits, or "@", one to twelve macro name bytes and "@".
inline bool startsCode(std::string_view text, std::size_t at) {
  const std::string_view rest = text.substr(at + 1);
  const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  if (rest.size() >= 3 && (rest[0] == 'X' || rest[0] == 'x') && hex(rest[1]) && hex(rest[2])) {
    return true;
  }
  const std::size_t end =
      rest.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789:_");
  return end >= 1 && end <= 12 && end < rest.size() && rest[end] == '@';
}

}  // namespace corvwait::testing
