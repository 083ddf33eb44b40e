// The platform of a Windows system, through Win32 calls alone.
#pragma once

#include "platform/platform.h"

namespace corvwait {

/// How the screen is drawn on a console.
enum class ConsoleDrawing {
  /// Escape sequences where the console takes virtual-terminal mode, the console API where it
  /// refuses it (Windows 7 and 8.1): what corvwait.exe does.
  kEscapesWhereOffered,
  /// The console API alone, as on Windows 7 and 8.1, for testing that path on a console that
  /// has virtual-terminal mode.
  kConsoleApi,
};

/// The platform of this process, with wmain's arguments (taken from the wide command line);
/// made once, in static storage (the first call's drawing holds). Takes the console when
/// standard output is one and installs the console control handler that gives it back on
/// Ctrl+C, Ctrl+Break and close.
Platform& windowsPlatform(int argc, wchar_t** argv,
                          ConsoleDrawing drawing = ConsoleDrawing::kEscapesWhereOffered);

}  // namespace corvwait
