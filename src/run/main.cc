#include "platform/posix_platform.h"
#include "run/driver.h"

int main(int argc, char** argv) {
  const auto platform = corvwait::makePosixPlatform(argc, argv);
  return corvwait::runCorvwait(*platform);
}
