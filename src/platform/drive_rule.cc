/*
 * Asks Windows what kind of drive sits at a letter's root, and on other systems answers with
 * nothing.
 */
#include "platform/drive_rule.h"

#ifdef _WIN32
#include "platform/windows_system.h"
#endif

namespace corvwait {

#ifdef _WIN32

std::optional<bool> systemHasDrive(char letter) {
  // GetDriveTypeW needs the trailing backslash.
  const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
  const UINT type = GetDriveTypeW(root);
  return type != DRIVE_NO_ROOT_DIR && type != DRIVE_UNKNOWN;
}

#else

std::optional<bool> systemHasDrive(char) { return std::nullopt; }

#endif

}  // namespace corvwait
