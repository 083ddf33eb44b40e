// What the run and its dry run take alike from the command tail and the configuration.
#pragma once

#include <string_view>

#include "base/text.h"
#include "bulletin/layout.h"
#include "msgbase/scan.h"
#include "run/configuration.h"

namespace corvwait {

/// The configuration path from the command tail: leading blanks skipped, a-z upper-cased,
/// the rest one value, blanks inside and at the end included.
Text configurationPath(std::string_view tail);

/// The layout's settings from the configuration.
LayoutSettings layoutSettings(const Configuration& configuration);

/// The scan's settings from the configuration.
ScanSettings scanSettings(const Configuration& configuration);

}  // namespace corvwait
