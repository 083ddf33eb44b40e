#include "run/driver.h"

#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/bulletin_files.h"
#include "bulletin/layout.h"
#include "console/console.h"
#include "console/screen.h"
#include "msgbase/message_base.h"
#include "msgbase/ordering.h"
#include "msgbase/tally.h"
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

constexpr std::string_view kUsage =
    "Usage: corvwait CONFIGURATION-FILE\n"
    "Writes the messages-waiting bulletins from the Corvanta message base (CORV.INX and\n"
    "CORV.DAT in the current folder), as the configuration file says.\n"
    "Exit status: 0 done (bulletins written, or no message found); 1 no usable configuration\n"
    "or no bulletin named in it; 255 ended by a failure report.\n"
    "See corvwait(1).\n";

/// The screen as the scan and the writer report their progress to it.
class ScreenProgress final : public ProgressHook {
 public:
  explicit ScreenProgress(Screen& screen) : screen_(screen) {}
  void showRecordsLeft(std::int64_t recordsLeft) override { screen_.showRecordsLeft(recordsLeft); }
  void showRecordsLeftDown(std::int64_t from, std::int64_t to) override {
    screen_.showRecordsLeftDown(from, to);
  }
  void showEntryNumber(std::int64_t entry) override { screen_.showEntryNumber(entry); }

 private:
  Screen& screen_;
};

LayoutSettings layoutSettings(const Configuration& configuration) {
  LayoutSettings settings;
  settings.boardName = configuration.boardName;
  settings.pageLength = configuration.pageLength;
  settings.plainEnabled = configuration.plainEnabled;
  settings.colourEnabled = configuration.colourEnabled;
  settings.colours = configuration.useAtCodes ? atColourSet() : ansiColourSet();
  settings.clearScreenCode = clearScreenCode(configuration.clearScreen);
  return settings;
}

class Run {
 public:
  Run(Platform& platform, Console& console)
      : platform_(platform), screen_(console), console_(console) {}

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
    const LayoutSettings settings = layoutSettings(configuration_);

    messageBase_.emplace(MessageBase::open(platform_));
    bulletins_.emplace(platform_, configuration_, messageBase_->identities());
    const std::int64_t records = messageBase_->indexRecordCount();
    screen_.showScanBanner(noticeText());
    ScreenProgress progress(screen_);
    TallyTable table = tallyMessages(*messageBase_, records, configuration_, progress);
    if (table.empty()) {
      screen_.showNoMessages();
      bulletins_->closeEmpty();
      return exit_status::kDone;
    }

    screen_.showSorting();
    {
      StepScope step(Step::kOrderTally);
      orderTally(table);
    }
    screen_.showWriteStart();
    {
      StepScope step(Step::kLayBulletins);
      writeBulletins(table, settings, *bulletins_, progress);
    }
    bulletins_->finishBulletins();
    return exit_status::kDone;
  }

 private:
  Platform& platform_;
  Screen screen_;
  Console& console_;
  Configuration configuration_;
  // Declared in the order of opening, so that ending the run closes the bulletins first.
  std::optional<MessageBase> messageBase_;
  std::optional<BulletinFiles> bulletins_;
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
  if (const std::string tail = platform.commandTail(); tail == "--help" || tail == "--version") {
    platform.writeOutput(tail == "--help" ? kUsage : "corvwait " CORVWAIT_VERSION "\n");
    platform.flushOutput();
    return exit_status::kDone;
  }
  Console console(platform);
  int status = exit_status::kDone;
  std::string failed;
  Step failedStep = Step::kStart;
  // Lines for standard error, gathered during the run and written at its very end.
  std::vector<std::string> notes;
  try {
    // Every file of the run lives inside Run, so all are closed before the report is made.
    Run run(platform, console);
    status = run.execute();
  } catch (const Failure& failure) {
    failed = failure.what();
    failedStep = failure.step();
    if (!failure.note().empty()) notes.push_back(failure.note());
  } catch (const std::bad_alloc&) {
    failed = message::kOutOfMemory;
    failedStep = currentStep();
  } catch (const std::exception&) {
    // A failure without a message of its own still ends through the one report.
    failed = message::kUnprintableError;
    failedStep = currentStep();
  }
  if (!failed.empty()) {
    reportFailure(platform, console, failed, Failure(failed, failedStep).addressText());
    status = exit_status::kFailure;
  }
  console.finish();
  // After standard output's last byte, so that a log of both keeps them below the run's own
  // text, and after the screen's end, so that a terminal shows them below it.
  for (const std::string& note : notes) platform.writeDiagnostic(note);
  return status;
}

}  // namespace corvwait
