#include "run/run_steps.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/progress_hook.h"
#include "base/text.h"
#include "bulletin/layout.h"
#include "msgbase/ordering.h"
#include "msgbase/scan.h"
#include "run/driver.h"
#include "run/notes.h"
#include "run/settings.h"

namespace corvwait {
namespace {

/// The screen as the scan and the writer report their progress to it.
class ScreenProgress final : public ProgressHook {
 public:
  explicit ScreenProgress(Screen& screen) : screen_(screen) {}
  void showRecordsLeft(std::int64_t from, std::int64_t to) override {
    screen_.showRecordsLeft(from, to);
  }
  void showEntryNumber(std::int64_t entry) override { screen_.showEntryNumber(entry); }

 private:
  Screen& screen_;
};

/// n with a comma between each group of three digits: 2,214.
std::string groupedNumber(std::int64_t n) {
  const std::string digits = std::to_string(n);
  const std::size_t first = digits.front() == '-' ? 1 : 0;
  // Built by appending: an insert into the digits draws GCC 12's false -Wrestrict once inlined.
  std::string grouped(digits, 0, first);
  for (std::size_t at = first; at < digits.size(); ++at) {
    if (at > first && (digits.size() - at) % 3 == 0) grouped.push_back(',');
    grouped.push_back(digits[at]);
  }
  return grouped;
}

/// "1 caller", "19 callers".
std::string counted(std::int64_t n, std::string_view thing) {
  return groupedNumber(n) + " " + std::string(thing) + (n == 1 ? "" : "s");
}

Phase openingPhase(Bulletin which) {
  return which == Bulletin::kPlain ? Phase::kPlainBulletin : Phase::kColourBulletin;
}

/// writeBulletins for the configuration at path, an "Illegal function call" given its note: a
/// board name (line 1) so long that the title made of it passes the longest text.
void layBulletinsForRun(Platform& platform, std::string_view path, const TallyTable& table,
                        const LayoutSettings& settings, BulletinSink& sink, ProgressHook& hook) {
  try {
    writeBulletins(table, settings, sink, hook);
  } catch (const Failure& failure) {
    // Every other text of a line has a fixed length: only the title can pass the limit.
    if (failure.what() != std::string_view(message::kIllegalFunctionCall) ||
        !failure.note().empty()) {
      throw;
    }
    StepScope step(failure.step());
    throw Failure(failure.what(), longBoardNameNote(platform, path, settings.boardName.size()));
  }
}

/// tallyMessages, a "Bad record number" given its note: which index record names which number.
TallyTable tallyForRun(Platform& platform, MessageBase& base, std::int64_t records,
                       const ScanSettings& settings, ProgressHook& hook) {
  try {
    return tallyMessages(base, records, settings, hook);
  } catch (const Failure& failure) {
    if (failure.what() != std::string_view(message::kBadRecordNumber) || !failure.note().empty()) {
      throw;
    }
    // The scan stops at the record without keeping it: a second look finds it for the note.
    std::optional<BadIndexRecord> bad;
    try {
      bad = findBadRecordNumber(base, records);
    } catch (...) {
      // The report stands without its note.
    }
    if (!bad) throw;
    StepScope step(failure.step());
    throw Failure(failure.what(), badRecordNumberNote(platform, *bad));
  }
}

}  // namespace

template <typename Action>
bool Run::attempt(Phase phase, Action&& action) {
  try {
    std::forward<Action>(action)();
    return true;
  } catch (const Failure& failure) {
    report_.failed(phase, failure);
    return false;
  }
}

int Run::execute(std::string_view tail) {
  if (!findConfiguration(tail) || !readConfiguration()) return exit_status::kUnusableSetup;
  // A run proper stops at its first failure: from here on, every false is the dry run's,
  // which goes on past a failure as far as it can.
  if (!configuration_.anyBulletinEnabled()) {
    inStep(Step::kShowNoBulletins,
           [&] { screen_.showErrorBox(screen_text::kNoBulletins, std::nullopt); });
    return exit_status::kUnusableSetup;
  }
  const LayoutSettings layout =
      inStep(Step::kLayoutSettings, [&] { return layoutSettings(configuration_); });
  const ScanSettings scan =
      inStep(Step::kLayoutSettings, [&] { return scanSettings(configuration_); });
  std::vector<FileIdentity> held = openMessageBase();
  inStep(Step::kIdentifyMessageBase, [&] { held.push_back(configurationIdentity_); });
  openBulletins(std::move(held));
  if (!messageBase_) return exit_status::kFailure;
  return scanAndWrite(layout, scan);
}

bool Run::findConfiguration(std::string_view tail) {
  inStep(Step::kScreen, [&] {
    console_.clearScreen();
    if (const auto& size = console_.tooSmallTerminal()) {
      notes_.lines.push_back(displayText(smallTerminalNote(*size)));
    }
  });
  path_ = inStep(Step::kConfigurationPath, [&] { return configurationPath(tail); });
  const bool found =
      !path_.empty() && inStep(Step::kFindConfiguration, [&] { return platform_.findFile(path_); });
  report_.configurationSought(path_, found);
  if (!found) {
    inStep(Step::kShowConfigurationMissing, [&] {
      screen_.showErrorBox(screen_text::kConfigurationMissing, screen_text::kValidCommandLine);
      std::string note = configurationMissingNote(platform_, path_);
      report_.boxShown(note);
      notes_.lines.push_back(displayText(note));
    });
    return false;
  }
  return true;
}

bool Run::readConfiguration() {
  return attempt(Phase::kConfiguration, [&] {
    StepScope step(Step::kReadConfiguration);
    const ConfigurationFile file = readConfigurationFile(platform_, path_);
    configurationIdentity_ = file.identity;
    keepStreamsOff([&]() -> std::vector<RunFile> {
      return {{file.identity, "the configuration file"}};
    });
    // The file's own bytes first: they explain what the lines then seem to say.
    if (file.byteOrderMark)
      notes_.lines.push_back(displayText(byteOrderMarkNote(platform_, path_)));
    const std::string lineEnds = file.bareLineFeeds ? lineEndNote(platform_, path_) : std::string();
    if (!lineEnds.empty()) notes_.lines.push_back(displayText(lineEnds));
    report_.configurationRead(file, lineEnds);
    StepScope interpret(Step::kInterpretConfiguration);
    configuration_ = interpretConfigurationOf(platform_, path_, file.slots);
    if (!configuration_.anyBulletinEnabled()) {
      report_.configurationInterpreted(configuration_, {});
      const std::string note = noBulletinsNote(platform_, path_, file.slots);
      report_.boxShown(note);
      notes_.lines.push_back(displayText(note));
      return;
    }
    const std::vector<std::string> settings =
        settingsNotes(platform_, path_, configuration_, file.slots);
    report_.configurationInterpreted(configuration_, settings);
    for (const std::string& note : settings) notes_.lines.push_back(displayText(note));
  });
}

std::vector<FileIdentity> Run::openMessageBase() {
  inStep(Step::kOpenIndex, [&] {
    keepStreamsOff([&]() -> std::vector<RunFile> {
      return {{platform_.identify(kIndexFileName), kIndexFileName},
              {platform_.identify(kMessageFileName), kMessageFileName}};
    });
  });
  std::vector<FileIdentity> held;
  const bool opened = attempt(Phase::kMessageBase, [&] {
    messageBase_.emplace(MessageBase::open(platform_));
    // Noted within the opening's steps, which a lack of memory for the note then names.
    if (messageBase_->indexCreated()) {
      inStep(Step::kOpenIndex, [&] {
        notes_.lines.push_back(displayText(createdEmptyNote(platform_, kIndexFileName)));
      });
    }
    if (messageBase_->messagesCreated()) {
      inStep(Step::kOpenMessages, [&] {
        notes_.lines.push_back(displayText(createdEmptyNote(platform_, kMessageFileName)));
      });
    }
    held = inStep(Step::kIdentifyMessageBase, [&] { return messageBase_->identities(); });
    inStep(Step::kIdentifyMessageBase, [&] {
      keepStreamsOff([&]() -> std::vector<RunFile> {
        return {{held[0], kIndexFileName}, {held[1], kMessageFileName}};
      });
    });
    report_.messageBaseOpened();
  });
  if (!opened) {
    messageBase_ = report_.baseForReadingAfterRefusal();
    if (messageBase_) held = messageBase_->identities();
  }
  return held;
}

void Run::openBulletins(std::vector<FileIdentity> held) {
  // Each bulletin's opening and locking names a step of its own; this one holds what lies
  // between them, such as the list of files that the colour bulletin may not name.
  inStep(Step::kOpenBulletins, [&] {
    keepStreamsOff([&] {
      std::vector<RunFile> files;
      if (configuration_.plainEnabled) {
        files.push_back(
            {platform_.identify(configuration_.plainBulletinPath), "the plain bulletin"});
      }
      if (configuration_.colourEnabled) {
        files.push_back(
            {platform_.identify(configuration_.colourBulletinPath), "the colour bulletin"});
      }
      return files;
    });
    BulletinFileSettings files = bulletinFileSettings(platform_, configuration_, path_);
    files.tellLeftShort = [this](std::string note) {
      notes_.aftermath.push_back(displayText(note));
    };
    bulletins_.emplace(platform_, std::move(files), std::move(held));
  });
  for (const Bulletin which : {Bulletin::kPlain, Bulletin::kColour}) {
    const bool plain = which == Bulletin::kPlain;
    if (!(plain ? configuration_.plainEnabled : configuration_.colourEnabled)) continue;
    report_.bulletinOpening(
        which, plain ? configuration_.plainBulletinPath : configuration_.colourBulletinPath);
    if (attempt(openingPhase(which), [&] { bulletins_->open(which); })) {
      report_.bulletinOpened(which);
    }
  }
}

int Run::scanAndWrite(const LayoutSettings& layout, const ScanSettings& scan) {
  ScreenProgress progress(screen_);
  std::vector<BoardCount> boards;
  std::optional<TallyTable> table = tally(scan, progress, boards);
  if (!table) return exit_status::kFailure;
  report_.scanned(*table, boards);
  if (table->empty()) return emptyBulletins(std::move(boards));
  return rewriteBulletins(*table, layout, progress);
}

std::optional<TallyTable> Run::tally(const ScanSettings& scan, ProgressHook& progress,
                                     std::vector<BoardCount>& boards) {
  std::optional<TallyTable> table;
  attempt(Phase::kScan, [&] {
    const std::int64_t records = messageBase_->indexRecordCount();
    report_.scanStarted(records);
    inStep(Step::kShowScanBanner, [&] { screen_.showScanBanner(noticeText()); });
    table = tallyForRun(platform_, *messageBase_, records, scan, progress);
    // Only a run that finds nothing for its board reads the base again, to tell the sysop
    // which boards it holds: the scan itself counts one board alone.
    if (table->empty() || report_.countsEveryBoard()) boards = countBoards(*messageBase_, records);
    // Closed within the scan's step, and before the pause or the writing, so that the door's
    // files are not held while the bulletins are made.
    inStep(Step::kTally, [&] { messageBase_->close(); });
  });
  return table;
}

int Run::emptyBulletins(std::vector<BoardCount> boards) {
  if (!boards.empty()) {
    inStep(Step::kTally, [&] {
      notes_.lines.push_back(displayText(
          otherBoardsNote(platform_, path_, configuration_.boardName, std::move(boards))));
    });
  }
  inStep(Step::kShowNoMessages, [&] { screen_.showNoMessages(); });
  {
    // Both bulletins are emptied or neither (see rewriteBulletins).
    EndingSignalsHeld signalsHeld(platform_);
    bulletins_->closeEmpty();
  }
  summarise([] { return std::string(trimRight(screen_text::kNoMessages)); }, {});
  return exit_status::kDone;
}

int Run::rewriteBulletins(TallyTable& table, const LayoutSettings& layout, ProgressHook& progress) {
  inStep(Step::kShowSorting, [&] { screen_.showSorting(); });
  inStep(Step::kOrderTally, [&] { orderTally(table); });
  inStep(Step::kShowWriteStart, [&] { screen_.showWriteStart(); });
  // A signal from outside while the bulletins are rewritten would leave one cut part-way,
  // or the plain one new and the colour one empty: from before the first cut until both
  // are written out and unlocked (milliseconds) the signals are held, and take their course
  // after. The entry numbers shown meanwhile go out only once the signals are let through
  // (the output is let go last), so that a terminal stopped with Ctrl-S cannot keep a
  // signal held. A failure lets both go before it is reported.
  std::array<std::int64_t, 2> sizes{};
  bool laid = false;
  {
    ConsoleOutputHeld outputHeld(console_);
    EndingSignalsHeld signalsHeld(platform_);
    laid = attempt(Phase::kLayout, [&] {
      StepScope step(Step::kLayBulletins);
      layBulletinsForRun(platform_, path_, table, layout, *bulletins_, progress);
    });
    if (laid) {
      sizes = {bulletins_->size(Bulletin::kPlain), bulletins_->size(Bulletin::kColour)};
      bulletins_->finishBulletins();
    }
  }
  if (!laid) return exit_status::kFailure;
  summarise(
      [&] {
        std::int64_t messages = 0;
        for (const TallyEntry& entry : table) messages += entry.count;
        return counted(messages, "message") + " waiting for " +
               counted(static_cast<std::int64_t>(table.size()), "caller");
      },
      sizes);
  return exit_status::kDone;
}

/// The line of a --summary run that ended well: the board, what the run found, and each
/// bulletin written with its size (every one is empty when no message was found).
template <typename Found>
void Run::summarise(Found&& found, std::array<std::int64_t, 2> sizes) {
  if (!console_.gathers()) return;
  inStep(Step::kShowSummary, [&] {
    std::string line = displayText(configuration_.boardName) + ": " + found() + "; wrote ";
    const std::array<std::pair<bool, const std::string*>, 2> bulletins = {
        std::pair{configuration_.plainEnabled, &configuration_.plainBulletinPath},
        std::pair{configuration_.colourEnabled, &configuration_.colourBulletinPath}};
    const char* separator = "";
    for (std::size_t i = 0; i < bulletins.size(); ++i) {
      if (!bulletins[i].first) continue;
      line += separator + displayText(platform_.absolutePath(*bulletins[i].second)) + " (" +
              counted(sizes[i], "byte") + ")";
      separator = ", ";
    }
    console_.setSummary(line);
  });
}

/// Points standard output and error at the null device when either is one of these files,
/// before the run writes to it: its text would overwrite the file. Standard error, when it
/// is not the stream put off, says so. Only a stream that is a regular file can be one, so
/// the files are looked up only then.
template <typename Files>
void Run::keepStreamsOff(Files&& runFiles) {
  std::optional<std::vector<RunFile>> files;
  for (const StandardStream stream : {StandardStream::kOutput, StandardStream::kError}) {
    const std::optional<FileIdentity> identity = platform_.standardStreamIdentity(stream);
    if (!identity) continue;
    if (!files) files = runFiles();
    for (const RunFile& file : *files) {
      if (file.identity != identity) continue;
      platform_.silenceStandardStream(stream);
      notes_.lines.push_back(displayText(
          std::string(stream == StandardStream::kOutput ? "standard output" : "standard error") +
          " is " + file.what +
          ", so the run writes nothing there: it now goes to the null device (send it to a "
          "log outside the door's files)"));
      break;
    }
  }
}

}  // namespace corvwait
