// The dry run: everything a run does up to the bulletins, told line by line, nothing written.
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace corvwait {

/// The option that asks for the dry run, with the blank that joins it to the path.
inline constexpr std::string_view kDryRunOption = "--check ";

/// Exit statuses of the dry run.
namespace check_status {
inline constexpr int kWouldWrite = 0;    ///< A run would write the bulletins from the base.
inline constexpr int kWouldShowBox = 1;  ///< A run would show a configuration box.
inline constexpr int kWouldFail = 2;     ///< A run would fail, or a message base file is missing.
}  // namespace check_status

/// Whether the command tail asks for the dry run: "--check" and at least one more argument.
inline bool isDryRun(std::string_view tail) { return tail.starts_with(kDryRunOption); }

/// The dry run for the tail after "--check ": reads the configuration and the message base,
/// looks at the bulletins without creating, cutting or keeping a lock on anything, and writes
/// to standard output one "name: value" line for each setting and finding and one "problem:"
/// line for each problem a run would meet. Returns its exit status.
int checkSetup(Platform& platform, std::string_view tail);

}  // namespace corvwait
