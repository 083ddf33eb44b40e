// Whether a path's drive letter names a drive: a rule of each system, asked by its platform
// (Platform::checkDrive). drive_rule.cc holds both systems' forms side by side, one of them
// built.
#pragma once

#include <string_view>

namespace corvwait {

/// Fails with "Device unavailable", and a note naming the path, when path starts with a letter
/// and a colon that name no drive here: on POSIX, which has no drives, any such path; on
/// Windows, a letter with no volume behind it.
void refuseMissingDrive(std::string_view path);

}  // namespace corvwait
