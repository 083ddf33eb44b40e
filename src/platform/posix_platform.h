// The platform of a POSIX system.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace corvwait {

/// The platform of this process, with its command line. Installs the signal handling that puts
/// the terminal back, and ignores SIGPIPE and SIGXFSZ so that writes report them.
std::unique_ptr<Platform> makePosixPlatform(int argc, char** argv);

}  // namespace corvwait
