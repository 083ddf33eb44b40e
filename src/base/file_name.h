// The checks a file name passes before the run hands it to the platform.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace corvwait {

/// Fails unless path may name a file: "Bad file name or number" when empty, "Illegal function
/// call" for a device name ("COM1:" and the like), "Bad file name" for wildcards and characters
/// that names may not hold. Whether a drive letter names a drive is the platform's to say.
/// The failure's note names the path, the character refused and where the path came from:
/// origin() says that ("line 5 of /bbs/CORVWAIT.CFG"), asked only when the name fails.
void checkFileName(std::string_view path, const std::function<std::string()>& origin = {});

}  // namespace corvwait
