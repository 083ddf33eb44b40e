#include "run/driver.h"

#include <new>
#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "run/configuration.h"
#include "run/failure.h"
#include "run/text.h"

namespace corvwait {
namespace {

/// The configuration path from the command tail: leading blanks skipped, a-z upper-cased,
/// the rest one value, blanks inside and at the end included.
Text configurationPath(std::string_view tail) {
  const auto start = tail.find_first_not_of(' ');
  return start == std::string_view::npos ? Text() : upperAscii(tail.substr(start));
}

class Run {
 public:
  Run(Platform& platform, Console& console) : platform_(platform), screen_(console), console_(console) {}

  int execute() {
    {
      StepScope step(Step::kScreen);
      console_.clearScreen();
    }
    const Text path = configurationPath(platform_.commandTail());
    if (path.empty() || !platform_.findFile(path)) {
      screen_.showErrorBox(screen_text::kConfigurationMissing, screen_text::kValidCommandLine);
      return exit_status::kUnusableSetup;
    }
    {
      StepScope step(Step::kReadConfiguration);
      const ConfigurationSlots slots = readConfiguration(platform_, path);
      StepScope interpret(Step::kInterpretConfiguration);
      configuration_ = interpretConfiguration(slots);
    }
    if (!configuration_.anyBulletinEnabled()) {
      screen_.showErrorBox(screen_text::kNoBulletins, std::nullopt);
      return exit_status::kUnusableSetup;
    }
    return exit_status::kDone;
  }

 private:
  Platform& platform_;
  Screen screen_;
  Console& console_;
  Configuration configuration_;
};

void reportFailure(Platform& platform, Console& console, const std::string& message,
                   const std::string& address) {
  console.endLine();
  console.writeText(message + " in module CORVWAIT at address " + address);
  console.endLine();
  if (platform.inputIsTerminal() && platform.outputIsTerminal()) {
    console.endLine();
    console.writeText("Hit any key to return to system");
    console.present();
    platform.awaitKey();
    console.endLine();
  }
}

}  // namespace

int runCorvwait(Platform& platform) {
  resetCurrentStep();
  Console console(platform);
  int status = exit_status::kDone;
  std::string failed;
  Step failedStep = Step::kStart;
  try {
    // Every file of the run lives inside Run, so all are closed before the report is made.
    Run run(platform, console);
    status = run.execute();
  } catch (const Failure& failure) {
    failed = failure.what();
    failedStep = failure.step();
  } catch (const std::bad_alloc&) {
    failed = message::kOutOfMemory;
    failedStep = currentStep();
  }
  if (!failed.empty()) {
    reportFailure(platform, console, failed, Failure(failed, failedStep).addressText());
    status = exit_status::kFailure;
  }
  console.finish();
  return status;
}

}  // namespace corvwait
