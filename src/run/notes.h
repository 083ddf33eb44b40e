// The lines for standard error that say what the screen and the bulletins cannot: which file,
// which folder, which line of the configuration, and what to do about it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bulletin/layout.h"
#include "msgbase/board_census.h"
#include "msgbase/damaged_index.h"
#include "platform/platform.h"
#include "run/configuration.h"

namespace corvwait {

/// A path or a name as a note or a --check line shows it: escaped as displayText escapes it,
/// between double quotes, so that a blank at either end is seen.
std::string quotedText(std::string_view text);

/// The configuration file was not found: the path looked for and the folder it was looked
/// for in; for an empty command tail, how corvwait is called.
std::string configurationMissingNote(Platform& platform, std::string_view path);

/// The configuration started with a UTF-8 byte-order mark, which was skipped.
std::string byteOrderMarkNote(Platform& platform, std::string_view path);

/// The configuration holds line feeds without a carriage return before them: its lines must
/// end in CR LF, and how to convert it.
std::string lineEndNote(Platform& platform, std::string_view path);

/// The configuration names no bulletin: the two lines as read.
std::string noBulletinsNote(Platform& platform, std::string_view path,
                            const ConfigurationSlots& slots);

/// A line of the configuration is longer than the longest text ("Illegal function call").
std::string longLineNote(Platform& platform, std::string_view path, std::size_t lineNumber);

/// An index record names a message record below 1 ("Bad record number").
std::string badRecordNumberNote(Platform& platform, const BadIndexRecord& bad);

/// Line 1 is so long that the bulletins' title made of it passes the longest text ("Illegal
/// function call").
std::string longBoardNameNote(Platform& platform, std::string_view path, std::size_t length);

/// Line 8 ends the run with `message` (Overflow, Type mismatch): the line as read, and what
/// it must hold.
std::string pageLengthFailureNote(Platform& platform, std::string_view path, std::string_view line,
                                  std::string_view message);

/// Line 8 held a number outside 1 to 25, and the run uses 23 instead.
std::string pageLengthReplacedNote(Platform& platform, std::string_view path,
                                   std::string_view line);

/// The bulletin's line starts or ends with a blank, which is part of the path; nothing when it
/// does neither.
std::string blankInPathNote(Platform& platform, std::string_view path,
                            const ConfigurationSlots& slots, Bulletin which);

/// What a configuration that names a bulletin leaves the sysop to know about its settings: a
/// page length replaced by 23, a bulletin line with a blank at either end.
std::vector<std::string> settingsNotes(Platform& platform, std::string_view path,
                                       const Configuration& configuration,
                                       const ConfigurationSlots& slots);

/// No message waits for the board of line 1, while the base holds messages of others: the
/// closest five with their counts, and how many more there are.
std::string otherBoardsNote(Platform& platform, std::string_view path, std::string_view board,
                            std::vector<BoardCount> boards);

/// Standard output is a terminal smaller than the screen, which got the plain text instead.
std::string smallTerminalNote(const TerminalSize& size);

/// A message base file (CORV.INX or CORV.DAT) was not in the current folder and was created
/// empty: corvwait must run in the door's folder.
std::string createdEmptyNote(Platform& platform, std::string_view fileName);

/// For the dry run: a message base file is not in the current folder, and a run would create
/// it empty there.
std::string missingBaseFileNote(Platform& platform, std::string_view fileName);

}  // namespace corvwait
