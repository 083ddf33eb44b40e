// The one table that turns a refusal of the operating system into a failure message.
#pragma once

#include <string_view>

#include "platform/operation.h"

namespace corvwait {

/// The message for error number err from operation; otherRefusal where err has no row.
std::string_view messageForErrno(int err, Operation operation, std::string_view otherRefusal);

/// Throws the Failure that messageForErrno names.
[[noreturn]] void failForErrno(int err, Operation operation, std::string_view otherRefusal);

}  // namespace corvwait
