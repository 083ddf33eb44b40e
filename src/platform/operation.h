// The operations whose refusal the platform turns into a failure message, and the note that a
// refusal carries, worded once for every system.
#pragma once

#include <string>
#include <string_view>

namespace corvwait {

/// The operation that the system refused, which decides the message of an unlisted cause.
enum class Operation { kOpen, kCreate, kRead, kWrite, kTruncate, kLock, kUnlock, kClose };

/// The note "cannot VERB PATH: WHY" for standard error, absolutePath shown as displayText
/// shows it; empty when there is no memory left to make it.
std::string refusalNote(Operation operation, std::string_view absolutePath, std::string_view why);

}  // namespace corvwait
