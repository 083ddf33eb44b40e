#include "run/notes.h"

#include <utility>

#include "base/failure.h"
#include "base/text.h"
#include "run/settings.h"

namespace corvwait {
namespace {

// Makes the path absolute before escaping it; the result is for display and must not be used to
// open a file.
std::string shown(Platform& platform, std::string_view path) {
  return displayText(platform.absolutePath(path));
}

/// The folder part of a path as given, "." when it has none.
std::string_view folderPart(std::string_view path) {
  // Both separators count, so "OUT\C.CFG" gives "OUT" just as "OUT/C.CFG" does.
  const auto separator = path.find_last_of("/\\");
  if (separator == std::string_view::npos) return ".";
  // Keeps the separator of a path directly under the root: "/C.CFG" gives "/", where the cut below
  // would give an empty folder.
  if (separator == 0) return path.substr(0, 1);
  return path.substr(0, separator);
}

/// "line N of FILE", naming the configuration's line for the sysop.
std::string lineOf(Platform& platform, std::string_view path, int lineNumber) {
  return "line " + std::to_string(lineNumber) + " of " + shown(platform, path);
}

// Shared by the note that explains a failed run and the one that explains the replacement by 23,
// so that both state the same range.
constexpr std::string_view kPageLengthRule = "the page length is a number of lines from 1 to 25";

// A space alone counts, not a tab; the searches for ' ' in blankInPathNote depend on the same
// meaning.
bool isBlank(char c) { return c == ' '; }

}  // namespace

std::string badRecordNumberNote(Platform& platform, const BadIndexRecord& bad) {
  return "index record " + std::to_string(bad.record) + " of " + shown(platform, kIndexFileName) +
         " names message record " + std::to_string(bad.messageNumber) +
         ", and the records of CORV.DAT are numbered from 1: the index is damaged";
}

std::string longLineNote(Platform& platform, std::string_view path, std::size_t lineNumber) {
  return lineOf(platform, path, static_cast<int>(lineNumber)) + " is longer than " +
         std::to_string(kTextLimit) +
         " bytes, the most a configuration line may hold: is it the configuration file?";
}

std::string longBoardNameNote(Platform& platform, std::string_view path, std::size_t length) {
  return lineOf(platform, path, 1) + ", the board name, is " + std::to_string(length) +
         " bytes long: the bulletins' title made of it would pass " + std::to_string(kTextLimit) +
         " bytes, the longest text";
}

std::string pageLengthFailureNote(Platform& platform, std::string_view path, std::string_view line,
                                  std::string_view message) {
  // A message other than "Type mismatch" is worded as a number out of range, so a further kind of
  // failure would need its own branch. A text such as "20.5%" makes readNumber fail with "Type
  // mismatch", as "%" asks for a whole number.
  const std::string why =
      message == message::kTypeMismatch
          ? "a type mark that the number does not meet ends the run (% a whole number from "
            "-32768 to 32767, & a whole 32-bit number, @ at most four decimals)"
          : "a number outside -32768 to 32767 ends the run";
  return lineOf(platform, path, 8) + " reads " + quotedText(line) + ": " +
         std::string(kPageLengthRule) + "; " + why;
}

std::string pageLengthReplacedNote(Platform& platform, std::string_view path,
                                   std::string_view line) {
  return lineOf(platform, path, 8) + " reads " + quotedText(line) + ": " +
         std::string(kPageLengthRule) + ", so the run uses 23";
}

std::string blankInPathNote(Platform& platform, std::string_view path,
                            const ConfigurationSlots& slots, Bulletin which) {
  const Text& line = slots[static_cast<std::size_t>(bulletinLine(which) - 1)];
  // front() and back() must not be called on an empty line, so emptiness is tested first.
  const bool atStart = !line.empty() && isBlank(line.front());
  const bool atEnd = !line.empty() && isBlank(line.back());
  // The empty string means that there is nothing to say; settingsNotes relies on it to leave the
  // note out.
  if (!atStart && !atEnd) return std::string();
  const std::string where = atStart && atEnd ? "the blanks at its start and end are"
                            : atStart        ? "the blank at its start is"
                                             : "the blank at its end is";
  // A line of blanks alone gives npos here. The test against npos must come before substr, which
  // throws for a start beyond the end.
  const auto first = line.find_first_not_of(' ');
  // Compares the line without its outer blanks: for " none " first is 1 and the last other
  // character is at 4, so 4 characters are taken and match NONE in capitals. The note then
  // explains why the line was still taken for a path.
  const bool looksLikeNone =
      first != std::string::npos &&
      upperAscii(line.substr(first, line.find_last_not_of(' ') - first + 1)) == "NONE";
  // The path is put in capitals with its blanks kept, so "blt.txt  " is shown as "/door/BLT.TXT  "
  // when the current folder is /door.
  return bulletinOrigin(platform, path, which) + ", reads " + quotedText(line) + ": " + where +
         " part of the path" + (looksLikeNone ? ", so it is not NONE" : "") + "; the run writes " +
         quotedText(platform.absolutePath(upperAscii(line)));
}

std::vector<std::string> settingsNotes(Platform& platform, std::string_view path,
                                       const Configuration& configuration,
                                       const ConfigurationSlots& slots) {
  // The notes come in the order of page length, plain bulletin, colour bulletin.
  std::vector<std::string> notes;
  if (configuration.pageLengthReplaced) {
    notes.push_back(pageLengthReplacedNote(platform, path, slots[7]));
  }
  for (const auto& [which, enabled] : {std::pair{Bulletin::kPlain, configuration.plainEnabled},
                                       std::pair{Bulletin::kColour, configuration.colourEnabled}}) {
    // A bulletin that is not enabled gets no note about blanks in its line.
    if (!enabled) continue;
    if (std::string note = blankInPathNote(platform, path, slots, which); !note.empty()) {
      notes.push_back(std::move(note));
    }
  }
  return notes;
}

// Takes the boards by value because they are sorted here, which leaves the caller's list in its
// order. The list must not be empty, or the sentence would name no board after "for".
std::string otherBoardsNote(Platform& platform, std::string_view path, std::string_view board,
                            std::vector<BoardCount> boards) {
  constexpr std::size_t kShown = 5;
  // Must come before the loop, which shows the first kShown entries: sorting decides which boards
  // are named and which are merely counted.
  orderByCloseness(boards, board);
  std::string text = "no message waits for the board " + quotedText(board) + " (" +
                     lineOf(platform, path, 1) +
                     "), but the message base holds waiting messages for ";
  for (std::size_t i = 0; i < boards.size() && i < kShown; ++i) {
    if (i > 0) text += ", ";
    text += quotedText(boards[i].name) + " (" + std::to_string(boards[i].count) + ")";
  }
  // The test also keeps the unsigned subtraction from wrapping round. With 7 boards, five are
  // named and "and 2 more" follows; with exactly five nothing is added.
  if (boards.size() > kShown) text += " and " + std::to_string(boards.size() - kShown) + " more";
  return text + "; line 1 must name the board as the door stores it";
}

std::string quotedText(std::string_view text) {
  // Built up in place: GCC 12 warns, falsely, about "\"" + std::string.
  std::string shown(1, '"');
  // The text is escaped first and the quotes are added around the result, so the outer quotes stay
  // as they are.
  shown += displayText(text);
  shown += '"';
  return shown;
}

// Does not compare the size itself: the caller decides that the terminal is too small and that
// plain lines were written.
std::string smallTerminalNote(const TerminalSize& size) {
  return "the terminal is " + std::to_string(size.columns) + " columns by " +
         std::to_string(size.rows) +
         " rows, smaller than the 80 by 25 that the screen needs: corvwait wrote its progress "
         "there as plain lines instead";
}

std::string configurationMissingNote(Platform& platform, std::string_view path) {
  // An empty path has no name or folder to report, so the way to call the program is given
  // instead.
  if (path.empty()) {
    return "no configuration file named: run corvwait CONFIGURATION-FILE in the door's folder "
           "(see corvwait --help)";
  }
  const auto separator = path.find_last_of("/\\");
  const std::string_view name =
      separator == std::string_view::npos ? path : path.substr(separator + 1);
  // Gives the folder apart from the full path; for a bare name the folder is ".", shown as the
  // absolute current folder.
  return "cannot find the configuration file " + shown(platform, path) + ": no file " +
         displayText(name) + " in " + shown(platform, folderPart(path));
}

std::string byteOrderMarkNote(Platform& platform, std::string_view path) {
  return shown(platform, path) +
         " starts with a UTF-8 byte-order mark (EF BB BF); it was skipped and is not part of "
         "the board name";
}

std::string lineEndNote(Platform& platform, std::string_view path) {
  const std::string file = shown(platform, path);
  // The doubled backslashes come out single. The command replaces whatever run of carriage returns
  // ends a line, even none, with exactly one, so lines that already end in CR LF are not given a
  // second.
  return file +
         " has lines that end in a line feed alone; its lines must end in CR LF: convert it "
         "with  sed -i 's/\\r*$/\\r/' " +
         file + "  (or unix2dos)";
}

std::string noBulletinsNote(Platform& platform, std::string_view path,
                            const ConfigurationSlots& slots) {
  std::string text = shown(platform, path) + " names no bulletin: ";
  // The plain bulletin must stay first, as the " and " that joins the two parts is added after it.
  for (const Bulletin which : {Bulletin::kPlain, Bulletin::kColour}) {
    const int line = bulletinLine(which);
    text += "line " + std::to_string(line) + " reads \"" +
            displayText(slots[static_cast<std::size_t>(line - 1)]) + "\"" +
            (which == Bulletin::kPlain ? " and " : "");
  }
  return text + "; give a bulletin's path on either line";
}

// Speaks of a file that has already been created, so it belongs after the creation;
// missingBaseFileNote is the wording for when nothing was made.
std::string createdEmptyNote(Platform& platform, std::string_view fileName) {
  return "no " + std::string(fileName) + " was in " + shown(platform, ".") +
         ", so an empty one was created there: corvwait must run in the door's folder, where "
         "CORV.INX and CORV.DAT are";
}

std::string missingBaseFileNote(Platform& platform, std::string_view fileName) {
  return "no " + std::string(fileName) + " in " + shown(platform, ".") +
         ": a run here would create an empty one and empty the bulletins; corvwait must run in "
         "the door's folder, where CORV.INX and CORV.DAT are";
}

}  // namespace corvwait
