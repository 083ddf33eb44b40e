// The one way a note tells the sysop whose a file or folder is, its mode and who the run is,
// and what to do: for a refusal by permission and for a configuration the run does not trust.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvwait {

/// A mode's permission bits as the sysop writes them for chmod: four octal digits ("0644").
std::string modeText(std::uint32_t mode);

/// "PATH belongs to OWNER (mode 0644) and corvwait runs as RUNNER: chown RUNNER PATH, or run
/// corvwait as OWNER"; where the run is the owner, what chmod gives it the right. The path is
/// shown through displayText.
std::string ownershipNote(std::string_view path, std::string_view owner, std::uint32_t mode,
                          std::string_view runner);

/// "PATH (owner OWNER, mode 0775) may be changed by the members of group GROUP: chmod g-w
/// PATH"; for others ("by every account") when byGroup is false.
std::string writableByOthersNote(std::string_view path, std::string_view owner, std::uint32_t mode,
                                 std::string_view group, bool byGroup);

}  // namespace corvwait
