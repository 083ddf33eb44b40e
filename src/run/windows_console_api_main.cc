#include "platform/windows_platform.h"
#include "run/driver.h"

// corvwait.exe that draws its screen through the console API on every console, as it does on
// Windows 7 and 8.1, so that the tests can run that path where virtual-terminal mode is
// offered. Built with the tests only; never shipped.
int wmain(int argc, wchar_t** argv) {
  return corvwait::runCorvwait(
      corvwait::windowsPlatform(argc, argv, corvwait::ConsoleDrawing::kConsoleApi));
}
