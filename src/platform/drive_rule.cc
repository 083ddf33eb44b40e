#include "platform/drive_rule.h"

#ifdef _WIN32
#include "platform/windows_system.h"
#endif

#include <optional>
#include <string>

#include "base/failure.h"
#include "base/text.h"
#include "platform/windows_rules.h"

namespace corvwait {

#ifdef _WIN32

void refuseMissingDrive(std::string_view path) {
  const std::optional<char> letter = windows_rules::driveLetter(path);
  if (!letter) return;
  const wchar_t root[] = {static_cast<wchar_t>(*letter), L':', L'\\', L'\0'};
  const UINT type = GetDriveTypeW(root);
  if (type != DRIVE_NO_ROOT_DIR && type != DRIVE_UNKNOWN) return;
  throw Failure(message::kDeviceUnavailable,
                "the file name \"" + displayText(path) + "\" names drive " + *letter +
                    ":, which this system has not: give a drive that is there, or a path "
                    "without one");
}

#else

void refuseMissingDrive(std::string_view path) {
  if (!windows_rules::driveLetter(path)) return;
  throw Failure(message::kDeviceUnavailable,
                "the file name \"" + std::string(path) +
                    "\" starts with a drive letter, which this system has not: give a path "
                    "without it");
}

#endif

}  // namespace corvwait
