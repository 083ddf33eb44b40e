// The one table that turns a refusal of Windows (a GetLastError code) into a failure message.
// The codes are written as numbers, so that the table and its test build on every system.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/operation.h"

namespace corvwait {

/// The message for Win32 error code `code` from operation; otherRefusal where it has no row.
std::string_view messageForWindowsError(std::uint32_t code, Operation operation,
                                        std::string_view otherRefusal);

/// Throws the Failure that messageForWindowsError names.
[[noreturn]] void failForWindowsError(std::uint32_t code, Operation operation,
                                      std::string_view otherRefusal);

}  // namespace corvwait
