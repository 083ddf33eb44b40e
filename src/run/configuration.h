// The configuration file: eight positional lines that settle a run.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/text.h"
#include "msgbase/scan.h"
#include "platform/platform.h"

namespace corvwait {

/// The raw lines of a configuration file; a line the file lacks is the empty text.
using ConfigurationSlots = std::array<Text, 50>;

/// The settings of a run, fixed once the configuration has been read.
struct Configuration {
  Text boardName;              ///< Line 1 exactly as read.
  Text plainBulletinPath;      ///< Line 5, upper-cased.
  Text colourBulletinPath;     ///< Line 6, upper-cased.
  Text plainBulletinLine;      ///< Line 5 as written, for the notes that name its folders.
  Text colourBulletinLine;     ///< Line 6 as written.
  bool plainEnabled = false;   ///< Line 5 is not "NONE".
  bool colourEnabled = false;  ///< Line 6 is not "NONE".
  NameSelector nameSelector = NameSelector::kLogonName;  ///< Line 9: "2" picks the alt name.
  bool clearScreen = true;       ///< Line 10 is not "N": page headers clear the caller's screen.
  bool useAtCodes = false;       ///< Line 7 is "Y": @X colour codes instead of ANSI.
  std::int16_t pageLength = 23;  ///< Line 8 rounded, 23 when outside 1 to 25.
  /// Line 8 held more than blanks, and its number lay outside 1 to 25: 23 replaced it.
  bool pageLengthReplaced = false;

  /// Whether at least one bulletin is to be written.
  bool anyBulletinEnabled() const { return plainEnabled || colourEnabled; }
};

/// A configuration file's lines, and what about its bytes a sysop may need to be told.
struct ConfigurationFile {
  ConfigurationSlots slots;
  bool byteOrderMark = false;  ///< It started with a UTF-8 byte-order mark, which was skipped.
  bool bareLineFeeds = false;  ///< It holds a line feed that no carriage return precedes.
  FileIdentity identity;       ///< Which file was read, which no bulletin may be.
};

/// Reads the file at path as readConfiguration does, noting a byte-order mark (EF BB BF at the
/// very start, read as if it were not there) and line feeds without a carriage return.
ConfigurationFile readConfigurationFile(Platform& platform, std::string_view path);

/// Reads the file at path into its slots: Ctrl-Z ends the file, NUL bytes are dropped, a
/// carriage return ends a line unless it follows a line feed, lines past the 50th are ignored.
/// For the tests and the fuzzers, which want the slots alone; the run reads
/// readConfigurationFile.
ConfigurationSlots readConfiguration(Platform& platform, std::string_view path);

/// Turns the slots into settings. Lines 7 and 8 are read only when a bulletin is enabled, so a
/// configuration that enables none is refused before line 8 can fail.
Configuration interpretConfiguration(const ConfigurationSlots& slots);

/// interpretConfiguration for the file at path, whose line 8 failing ("Overflow", "Type
/// mismatch") carries a note: the file, the line as read and what it must hold.
Configuration interpretConfigurationOf(Platform& platform, std::string_view path,
                                       const ConfigurationSlots& slots);

}  // namespace corvwait
