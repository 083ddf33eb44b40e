// The one table that turns a refusal of Windows (a GetLastError code) into a failure message,
// and the note that goes with it, built as posix_errors.h builds the POSIX one from errno.
// The codes are written as numbers, so that the table and its test build on every system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/operation.h"

namespace corvwait {

/// The message for Win32 error code `code` from operation; otherRefusal where it has no row.
std::string_view messageForWindowsError(std::uint32_t code, Operation operation,
                                        std::string_view otherRefusal);

/// Throws the Failure that messageForWindowsError names.
[[noreturn]] void failForWindowsError(std::uint32_t code, Operation operation,
                                      std::string_view otherRefusal);

/// Throws the Failure that messageForWindowsError names, with the note for standard error
/// "cannot OPERATION PATH: WHY", PATH made absolute by the caller (GetFullPathNameW) and WHY
/// the system's reason.
[[noreturn]] void failForWindowsError(std::uint32_t code, Operation operation,
                                      std::string_view otherRefusal, std::string_view absolutePath,
                                      std::string_view why);

/// The system's reason for a refusal as a note shows it: its text for code without the final
/// full stop and line end, and the code ("Access is denied (Windows error 5)"); only the
/// code where the system has no text for it.
std::string windowsReason(std::uint32_t code, std::u16string_view systemText);

#ifdef _WIN32
/// windowsReason with the system's own text for code (FormatMessageW), in code page 437.
std::string windowsReason(std::uint32_t code);
#endif

}  // namespace corvwait
