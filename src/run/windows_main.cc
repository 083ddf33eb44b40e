#include "platform/windows_platform.h"
#include "run/driver.h"

// wmain, not main: the arguments come from the wide command line as typed, whatever the
// system's ANSI code page would have made of them.
int wmain(int argc, wchar_t** argv) {
  return corvwait::runCorvwait(corvwait::windowsPlatform(argc, argv));
}
