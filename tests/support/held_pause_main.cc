// corvwait for the end-to-end tests that act during the run's pause: the program itself, with a
// pause that an event ends instead of the clock, so that no verdict depends on how fast the
// machine gets through two seconds. Built only with the tests; the shipped program has none of
// it.
//
// With CORVWAIT_PAUSE_UNTIL set to a file name (relative to the run's folder) the pause goes on
// until a key ends it, when the keyboard is a terminal at its start, and otherwise until that
// file exists. A pause that no key and no file ends is a hang, which the test's deadline
// catches. Without the variable the program is the shipped one.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/forwarding_platform.h"
#include "run/driver.h"
#ifdef _WIN32
#include "platform/windows_platform.h"
#else
#include "platform/posix_platform.h"
#endif

namespace corvwait {
namespace {

/// Longer than any test waits, so that only a key ends a pause on the keyboard.
constexpr int kKeyOnlyPauseSeconds = 24 * 60 * 60;

/// The system's platform, every call passed on, but the pause.
class HeldPausePlatform final : public ForwardingPlatform {
 public:
  HeldPausePlatform(Platform& system, std::string endsWhenThere)
      : ForwardingPlatform(system), endsWhenThere_(std::move(endsWhenThere)) {}

  void pauseForKey(int seconds) override {
    if (endsWhenThere_.empty()) {
      target().pauseForKey(seconds);
    } else if (target().keyboardIsTerminal()) {
      // The system's own pause, keys, job control and all; only its length differs.
      target().pauseForKey(kKeyOnlyPauseSeconds);
    } else {
      waitForTheFile();
    }
  }
  void pause(int seconds) override {
    if (endsWhenThere_.empty()) {
      target().pause(seconds);
    } else {
      waitForTheFile();
    }
  }

 private:
  void waitForTheFile() const {
    std::error_code ignored;
    while (!std::filesystem::exists(endsWhenThere_, ignored)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::string endsWhenThere_;
};

int runWithHeldPause(Platform& system) {
  const char* endsWhenThere = std::getenv("CORVWAIT_PAUSE_UNTIL");
  HeldPausePlatform platform(system, endsWhenThere == nullptr ? "" : endsWhenThere);
  return runCorvwait(platform);
}

}  // namespace
}  // namespace corvwait

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  return corvwait::runWithHeldPause(corvwait::windowsPlatform(argc, argv));
}
#else
int main(int argc, char** argv) {
  if (!corvwait::claimStandardDescriptors()) return corvwait::exit_status::kFailure;
  return corvwait::runWithHeldPause(corvwait::posixPlatform(argc, argv));
}
#endif
