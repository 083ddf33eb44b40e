#include "platform/posix_platform.h"
#include "run/driver.h"

int main(int argc, char** argv) {
  // Before any file is opened: a closed standard output would otherwise be the first file's
  // number, and the progress text would land in the message base.
  if (!corvwait::claimStandardDescriptors()) return corvwait::exit_status::kFailure;
  return corvwait::runCorvwait(corvwait::posixPlatform(argc, argv));
}
