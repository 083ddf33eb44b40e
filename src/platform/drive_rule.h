// Which drives a system has: the question behind the drive rule (platform/file_rules.h),
// answered by each system's platform. drive_rule.cc holds both systems' answers side by side,
// one of them built.
#pragma once

#include <optional>

namespace corvwait {

/// Whether this system has the drive of letter (A to Z, upper case): on Windows, whether a
/// volume is behind it; on POSIX, which has no drives, nothing.
std::optional<bool> systemHasDrive(char letter);

}  // namespace corvwait
