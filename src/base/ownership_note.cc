/*
 * Builds the sentences that tell who owns a path, its mode and the chmod or chown command that
 * would change matters. Paths and account names go through displayText, so control bytes in them
 * come out escaped.
 */
#include "base/ownership_note.h"

#include "base/text.h"

namespace corvwait {

std::string modeText(std::uint32_t mode) {
  std::string text(4, '0');
  // Takes three bits at a time, filling from the right: 0100644 gives 4, 4, 6, 0 and so "0644".
  // Bits above the lowest twelve are dropped.
  for (int digit = 3; digit >= 0; --digit) {
    text[static_cast<std::size_t>(digit)] = static_cast<char>('0' + (mode & 7));
    mode >>= 3;
  }
  return text;
}

std::string ownershipNote(std::string_view path, std::string_view owner, std::uint32_t mode,
                          std::string_view runner) {
  const std::string shown = displayText(path);
  std::string note = shown + " belongs to " + displayText(owner) + " (mode " + modeText(mode) +
                     ") and corvwait runs as " + displayText(runner) + ": ";
  // The owner needs no chown, only the permission bits.
  if (owner == runner) {
    note += "chmod u+rwX " + shown + " gives its owner the right";
  } else {
    // An account without a name ("user 1234") is given to chown by its number.
    const std::string_view account = runner.starts_with("user ") ? runner.substr(5) : runner;
    note += "chown " + displayText(account) + " " + shown + ", or run corvwait as " +
            displayText(owner);
  }
  return note;
}

std::string writableByOthersNote(std::string_view path, std::string_view owner, std::uint32_t mode,
                                 std::string_view group, bool byGroup) {
  // byGroup picks both the wording and the bit that chmod clears; group is unused when it is
  // false.
  const std::string shown = displayText(path);
  return shown + " (owner " + displayText(owner) + ", mode " + modeText(mode) +
         ") may be changed by " +
         (byGroup ? "the members of group " + displayText(group) + ", which has members besides " +
                        displayText(owner)
                  : std::string("every account")) +
         ": chmod " + (byGroup ? "g-w " : "o-w ") + shown;
}

}  // namespace corvwait
