// What the run and its dry run take alike from the command tail and the configuration.
#pragma once

#include <string>
#include <string_view>

#include "base/text.h"
#include "bulletin/bulletin_files.h"
#include "bulletin/layout.h"
#include "msgbase/scan.h"
#include "platform/platform.h"
#include "run/configuration.h"

namespace corvwait {

/// The configuration path from the command tail: leading blanks skipped, a-z upper-cased,
/// the rest one value, blanks inside and at the end included.
Text configurationPath(std::string_view tail);

/// The layout's settings from the configuration.
LayoutSettings layoutSettings(const Configuration& configuration);

/// The scan's settings from the configuration.
ScanSettings scanSettings(const Configuration& configuration);

/// The configuration's line that names the bulletin: 5 for the plain one, 6 for the colour one.
int bulletinLine(Bulletin which);

/// Where the bulletin's path comes from, for a note: "line 5 of /bbs/CORVWAIT.CFG, the plain
/// bulletin".
std::string bulletinOrigin(Platform& platform, std::string_view configurationFile, Bulletin which);

/// The bulletin files' settings from the configuration read from configurationFile, each
/// enabled bulletin's origin built once.
BulletinFileSettings bulletinFileSettings(Platform& platform, const Configuration& configuration,
                                          std::string_view configurationFile);

}  // namespace corvwait
