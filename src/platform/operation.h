// The operations whose refusal the platform turns into a failure message.
#pragma once

namespace corvwait {

/// The operation that the system refused, which decides the message of an unlisted cause.
enum class Operation { kOpen, kCreate, kRead, kWrite, kTruncate, kLock, kUnlock, kClose };

}  // namespace corvwait
