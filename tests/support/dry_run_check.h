// End-to-end test support: --check asked in a folder where the run fails for a cause on disk.
#pragma once

#include <string>

#include "support/child_process.h"

namespace corvwait::testing {

/// Runs `corvwait --check CONFIGURATION` with options (their arguments replaced) in folder,
/// as it is, and checks that it gives the run's verdict and changes nothing: exit status 2,
/// a "problem:" line with the run's message and address, and every entry's bytes, kind, mode,
/// modification and status-change times as they were (access times aside).
void expectDryRunFindsTheRunsFailure(const ChildOptions& options, const std::string& folder,
                                     const std::string& configuration, const std::string& message,
                                     const std::string& address);

}  // namespace corvwait::testing
