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
class HeldPausePlatform final : public Platform {
 public:
  HeldPausePlatform(Platform& system, std::string endsWhenThere)
      : system_(system), endsWhenThere_(std::move(endsWhenThere)) {}

  std::string commandTail() override { return system_.commandTail(); }
  void checkDrive(std::string_view path) override { system_.checkDrive(path); }
  bool findFile(std::string_view path) override { return system_.findFile(path); }
  std::unique_ptr<File> open(std::string_view path, Access access,
                             std::string_view otherRefusal) override {
    return system_.open(path, access, otherRefusal);
  }
  std::unique_ptr<File> openChecked(std::string_view path, EntryCheck& check,
                                    std::string_view otherRefusal) override {
    return system_.openChecked(path, check, otherRefusal);
  }
  std::unique_ptr<File> openOrCreate(std::string_view path, Access access,
                                     std::string_view otherRefusal) override {
    return system_.openOrCreate(path, access, otherRefusal);
  }
  std::unique_ptr<File> openOutputFile(std::string_view path,
                                       std::string_view otherRefusal) override {
    return system_.openOutputFile(path, otherRefusal);
  }
  std::optional<FileIdentity> identify(std::string_view path) override {
    return system_.identify(path);
  }
  std::vector<FileIdentity> standardFileIdentities() override {
    return system_.standardFileIdentities();
  }
  std::string absolutePath(std::string_view path) override { return system_.absolutePath(path); }
  OutputFileState inspectOutputFile(std::string_view path, std::string_view otherRefusal) override {
    return system_.inspectOutputFile(path, otherRefusal);
  }
  std::uint32_t runningUser() override { return system_.runningUser(); }
  std::string userName(std::uint32_t user) override { return system_.userName(user); }
  std::string groupName(std::uint32_t group) override { return system_.groupName(group); }
  bool groupIsPrivateTo(std::uint32_t group, std::uint32_t owner) override {
    return system_.groupIsPrivateTo(group, owner);
  }
  std::optional<FileIdentity> standardStreamIdentity(StandardStream stream) override {
    return system_.standardStreamIdentity(stream);
  }
  void silenceStandardStream(StandardStream stream) override {
    system_.silenceStandardStream(stream);
  }
  std::unique_ptr<Buffer> allocateBuffer(std::size_t size) override {
    return system_.allocateBuffer(size);
  }
  bool outputIsTerminal() override { return system_.outputIsTerminal(); }
  std::optional<TerminalSize> outputTerminalSize() override { return system_.outputTerminalSize(); }
  bool keyboardIsTerminal() override { return system_.keyboardIsTerminal(); }
  void writeOutput(std::string_view bytes) override { system_.writeOutput(bytes); }
  void writeDiagnostic(std::string_view text) override { system_.writeDiagnostic(text); }
  void setScreenHeld(bool held) override { system_.setScreenHeld(held); }
  void holdEndingSignals(bool held) override { system_.holdEndingSignals(held); }
  void awaitKey() override { system_.awaitKey(); }

  void pauseForKey(int seconds) override {
    if (endsWhenThere_.empty()) {
      system_.pauseForKey(seconds);
    } else if (system_.keyboardIsTerminal()) {
      // The system's own pause, keys, job control and all; only its length differs.
      system_.pauseForKey(kKeyOnlyPauseSeconds);
    } else {
      waitForTheFile();
    }
  }
  void pause(int seconds) override {
    if (endsWhenThere_.empty()) {
      system_.pause(seconds);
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

  Platform& system_;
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
