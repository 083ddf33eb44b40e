// The platform of a POSIX system.
#pragma once

#include "platform/platform.h"

namespace corvwait {

/// Puts the null device on each of descriptors 0, 1 and 2 that is closed, so that no file the
/// run opens can take the place of standard input, output or error; false when it cannot.
/// Called before anything else.
bool claimStandardDescriptors();

/// The platform of this process, with its command line; made once, in static storage, so that
/// making it allocates nothing. Installs the signal handling that gives the terminal back, and
/// ignores SIGPIPE and SIGXFSZ so that writes report them.
Platform& posixPlatform(int argc, char** argv);

}  // namespace corvwait
