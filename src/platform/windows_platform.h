// The platform of a Windows system, through Win32 calls alone.
#pragma once

#include "platform/platform.h"

namespace corvwait {

/// The platform of this process, with wmain's arguments (taken from the wide command line);
/// made once, in static storage. Takes the console when standard output is one (escape
/// sequences switched on, or the console API in their place) and installs the console control
/// handler that gives it back on Ctrl+C, Ctrl+Break and close.
Platform& windowsPlatform(int argc, wchar_t** argv);

}  // namespace corvwait
