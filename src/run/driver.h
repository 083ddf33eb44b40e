// The run from start to end: one straight sequence of steps over the platform.
#pragma once

#include "platform/platform.h"

namespace corvwait {

/// Exit statuses of a run.
namespace exit_status {
inline constexpr int kDone = 0;              ///< Bulletins written, or no message found.
inline constexpr int kUnusableSetup = 1;     ///< No configuration, or one that names no bulletin.
inline constexpr int kWrongCommandLine = 2;  ///< An unknown option, or one without its file.
inline constexpr int kFailure = 255;         ///< Ended by the failure report.
}  // namespace exit_status

/// Runs corvwait once against platform and returns the exit status.
int runCorvwait(Platform& platform);

}  // namespace corvwait
