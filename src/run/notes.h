// The lines for standard error that say what the screen and the bulletins cannot: which file,
// which folder, which line of the configuration, and what to do about it.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "run/configuration.h"

namespace corvwait {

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

/// A message base file (CORV.INX or CORV.DAT) was not in the current folder and was created
/// empty: corvwait must run in the door's folder.
std::string createdEmptyNote(Platform& platform, std::string_view fileName);

/// For the dry run: a message base file is not in the current folder, and a run would create
/// it empty there.
std::string missingBaseFileNote(Platform& platform, std::string_view fileName);

}  // namespace corvwait
