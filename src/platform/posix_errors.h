// The one table that turns a refusal of the operating system into a failure message.
#pragma once

#include <string>
#include <string_view>

#include "platform/operation.h"

namespace corvwait {

/// The message for error number err from operation; otherRefusal where err has no row.
std::string_view messageForErrno(int err, Operation operation, std::string_view otherRefusal);

/// Throws the Failure that messageForErrno names.
[[noreturn]] void failForErrno(int err, Operation operation, std::string_view otherRefusal);

/// Throws the Failure that messageForErrno names, with a note for standard error naming the
/// operation, the file (resolved, made absolute here) and the system's own text for err.
[[noreturn]] void failForErrno(int err, Operation operation, std::string_view otherRefusal,
                               const std::string& resolvedPath);

/// The note "cannot OPERATION PATH: WHY", PATH the resolved path made absolute; empty when
/// there is no memory left to make it.
std::string operationNote(Operation operation, const std::string& resolvedPath,
                          std::string_view why);

}  // namespace corvwait
