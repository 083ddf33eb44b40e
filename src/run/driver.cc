#include "run/driver.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/text.h"
#include "bulletin/bulletin_files.h"
#include "bulletin/layout.h"
#include "console/console.h"
#include "console/screen.h"
#include "msgbase/board_census.h"
#include "msgbase/message_base.h"
#include "msgbase/ordering.h"
#include "msgbase/scan.h"
#include "run/configuration.h"
#include "run/dry_run.h"
#include "run/notes.h"
#include "run/settings.h"

namespace corvwait {

Text configurationPath(std::string_view tail) {
  const auto start = tail.find_first_not_of(' ');
  return start == std::string_view::npos ? Text() : upperAscii(tail.substr(start));
}

namespace {

constexpr std::string_view kUsage =
    "Usage: corvwait CONFIGURATION-FILE\n"
    "       corvwait --summary CONFIGURATION-FILE\n"
    "       corvwait --check CONFIGURATION-FILE\n"
    "       corvwait --help | -h | -? | /?\n"
    "       corvwait --version\n"
    "Writes the messages-waiting bulletins from the Corvanta message base (CORV.INX and\n"
    "CORV.DAT in the current folder), as the configuration file says.\n"
    "  --summary  a run as any other, but standard output gets one line at its end instead\n"
    "             of the screen or the stream: the board, the messages waiting, the callers\n"
    "             and each bulletin written with its size, or the text of a box or failure\n"
    "             report; it never asks for a key and pauses a plain two seconds\n"
    "  --check    reads the configuration and the message base, writes nothing and prints\n"
    "             what a run would do\n"
    "  --help     this text (also -h, -? and /?)\n"
    "  --version  the version\n"
    "Exit status of a run, --summary too: 0 done (bulletins written, or no message found);\n"
    "1 no usable configuration or no bulletin named in it; 255 ended by a failure report;\n"
    "2 a wrong command line (an unknown option, or --check or --summary without a file).\n"
    "Exit status of --check: 0 fine, 1 a box, 2 a failure or a missing message base file.\n"
    "corvwait-nightly DOOR-FOLDER runs corvwait --summary in the door's folder for cron or\n"
    "systemd: a dated log line per try, retries while the board holds a bulletin's lock.\n"
    "See " CORVWAIT_MANUAL ".\n";

/// What the command tail asks for.
struct CommandLine {
  enum class Kind { kRun, kSummary, kCheck, kHelp, kVersion, kWrong } kind = Kind::kRun;
  std::string_view rest;  ///< The tail that names the configuration file.
  std::string note;       ///< For kWrong: the line for standard error.
};

/// Whether tail is option followed by a blank and anything but blanks: the rest then.
std::optional<std::string_view> optionWithPath(std::string_view tail, std::string_view option) {
  if (!tail.starts_with(option)) return std::nullopt;
  const std::string_view rest = tail.substr(option.size());
  if (!rest.empty() && rest.front() != ' ') return std::nullopt;
  return rest;
}

/// The options beside a configuration path; anything else that starts with "-" is an error,
/// so that a mistyped option never becomes the name of a configuration file.
CommandLine parseCommandLine(std::string_view tail) {
  using Kind = CommandLine::Kind;
  if (tail == "--help" || tail == "-h" || tail == "-?" || tail == "/?") return {Kind::kHelp};
  if (tail == "--version") return {Kind::kVersion};
  for (const auto& [option, kind] : {std::pair{std::string_view("--check"), Kind::kCheck},
                                     std::pair{std::string_view("--summary"), Kind::kSummary}}) {
    if (const auto rest = optionWithPath(tail, option)) {
      if (rest->find_first_not_of(' ') == std::string_view::npos) {
        return {
            Kind::kWrong,
            {},
            std::string(option) + " needs a configuration file; corvwait --help lists the options"};
      }
      return {kind, rest->substr(1)};
    }
  }
  if (tail.starts_with('-')) {
    const std::string_view word = tail.substr(0, tail.find(' '));
    return {
        Kind::kWrong, {}, "unknown option " + displayText(word) + "; corvwait --help lists them"};
  }
  return {Kind::kRun, tail};
}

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

/// What `action` returns, with `step` named as the step running meanwhile.
template <typename Action>
auto inStep(Step step, Action&& action) {
  StepScope scope(step);
  return std::forward<Action>(action)();
}

}  // namespace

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

namespace {

/// The lines for standard error that a run gathers, written once the run has ended. Each is
/// kept through displayText, whoever built it, so that no control byte of a path or a link's
/// target reaches the sysop's terminal (what a builder escaped already stays as it is).
struct Notes {
  std::vector<std::string> lines;  ///< In the order the run met them, each cause first.
  /// What a failure left behind, such as a bulletin left short: after the failure's own note.
  std::vector<std::string> aftermath;
};

class Run {
 public:
  Run(Platform& platform, Console& console, Notes& notes)
      : platform_(platform), screen_(console), console_(console), notes_(notes) {}

  /// The run for the command tail, up to its exit status; a failure is thrown.
  int execute(std::string_view tail) {
    inStep(Step::kScreen, [&] {
      console_.clearScreen();
      if (const auto& size = console_.tooSmallTerminal()) {
        notes_.lines.push_back(displayText(smallTerminalNote(*size)));
      }
    });
    const Text path = inStep(Step::kConfigurationPath, [&] { return configurationPath(tail); });
    if (path.empty() ||
        !inStep(Step::kFindConfiguration, [&] { return platform_.findFile(path); })) {
      inStep(Step::kShowConfigurationMissing, [&] {
        screen_.showErrorBox(screen_text::kConfigurationMissing, screen_text::kValidCommandLine);
        notes_.lines.push_back(displayText(configurationMissingNote(platform_, path)));
      });
      return exit_status::kUnusableSetup;
    }
    {
      StepScope step(Step::kReadConfiguration);
      const ConfigurationFile file = readConfigurationFile(platform_, path);
      configurationIdentity_ = file.identity;
      keepStreamsOff([&]() -> std::vector<RunFile> {
        return {{file.identity, "the configuration file"}};
      });
      // The file's own bytes first: they explain what the lines then seem to say.
      if (file.byteOrderMark)
        notes_.lines.push_back(displayText(byteOrderMarkNote(platform_, path)));
      if (file.bareLineFeeds) notes_.lines.push_back(displayText(lineEndNote(platform_, path)));
      StepScope interpret(Step::kInterpretConfiguration);
      configuration_ = interpretConfigurationOf(platform_, path, file.slots);
      if (!configuration_.anyBulletinEnabled()) {
        notes_.lines.push_back(displayText(noBulletinsNote(platform_, path, file.slots)));
      } else {
        for (std::string& note : settingsNotes(platform_, path, configuration_, file.slots)) {
          notes_.lines.push_back(displayText(note));
        }
      }
    }
    if (!configuration_.anyBulletinEnabled()) {
      inStep(Step::kShowNoBulletins,
             [&] { screen_.showErrorBox(screen_text::kNoBulletins, std::nullopt); });
      return exit_status::kUnusableSetup;
    }
    const LayoutSettings settings =
        inStep(Step::kLayoutSettings, [&] { return layoutSettings(configuration_); });
    const ScanSettings scan =
        inStep(Step::kLayoutSettings, [&] { return scanSettings(configuration_); });

    inStep(Step::kOpenIndex, [&] {
      keepStreamsOff([&]() -> std::vector<RunFile> {
        return {{platform_.identify(kIndexFileName), kIndexFileName},
                {platform_.identify(kMessageFileName), kMessageFileName}};
      });
    });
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
    std::vector<FileIdentity> held =
        inStep(Step::kIdentifyMessageBase, [&] { return messageBase_->identities(); });
    inStep(Step::kIdentifyMessageBase, [&] {
      keepStreamsOff([&]() -> std::vector<RunFile> {
        return {{held[0], kIndexFileName}, {held[1], kMessageFileName}};
      });
      held.push_back(configurationIdentity_);
    });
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
      BulletinFileSettings files = bulletinFileSettings(platform_, configuration_, path);
      files.tellLeftShort = [this](std::string note) {
        notes_.aftermath.push_back(displayText(note));
      };
      bulletins_.emplace(platform_, files, std::move(held));
    });
    const std::int64_t records = messageBase_->indexRecordCount();
    inStep(Step::kShowScanBanner, [&] { screen_.showScanBanner(noticeText()); });
    ScreenProgress progress(screen_);
    TallyTable table = tallyForRun(platform_, *messageBase_, records, scan, progress);
    // Only a run that finds nothing for its board reads the base again, to tell the sysop
    // which boards it holds: the scan itself counts one board alone.
    std::vector<BoardCount> boards;
    if (table.empty()) boards = countBoards(*messageBase_, records);
    // Closed within the scan's step, and before the pause or the writing, so that the door's
    // files are not held while the bulletins are made.
    inStep(Step::kTally, [&] { messageBase_->close(); });
    if (table.empty()) {
      if (!boards.empty()) {
        inStep(Step::kTally, [&] {
          notes_.lines.push_back(displayText(
              otherBoardsNote(platform_, path, configuration_.boardName, std::move(boards))));
        });
      }
      inStep(Step::kShowNoMessages, [&] { screen_.showNoMessages(); });
      {
        // Both bulletins are emptied or neither (see below).
        EndingSignalsHeld signalsHeld(platform_);
        bulletins_->closeEmpty();
      }
      summarise([] { return std::string(trimRight(screen_text::kNoMessages)); }, {});
      return exit_status::kDone;
    }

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
    {
      ConsoleOutputHeld outputHeld(console_);
      EndingSignalsHeld signalsHeld(platform_);
      inStep(Step::kLayBulletins,
             [&] { layBulletinsForRun(platform_, path, table, settings, *bulletins_, progress); });
      sizes = {bulletins_->size(Bulletin::kPlain), bulletins_->size(Bulletin::kColour)};
      bulletins_->finishBulletins();
    }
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

 private:
  /// The line of a --summary run that ended well: the board, what the run found, and each
  /// bulletin written with its size (every one is empty when no message was found).
  template <typename Found>
  void summarise(Found&& found, std::array<std::int64_t, 2> sizes) {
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

  /// A file of the run, where it exists, and what it is to the run, for a note.
  struct RunFile {
    std::optional<FileIdentity> identity;
    const char* what;
  };

  /// Points standard output and error at the null device when either is one of these files,
  /// before the run writes to it: its text would overwrite the file. Standard error, when it
  /// is not the stream put off, says so. Only a stream that is a regular file can be one, so
  /// the files are looked up only then.
  template <typename Files>
  void keepStreamsOff(Files&& runFiles) {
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

  Platform& platform_;
  Screen screen_;
  Console& console_;
  Notes& notes_;
  Configuration configuration_;
  FileIdentity configurationIdentity_;
  // Declared in the order of opening, so that ending the run closes the bulletins first.
  std::optional<MessageBase> messageBase_;
  std::optional<BulletinFiles> bulletins_;
};

/// The failure report; it allocates nothing, so that "Out of memory" is reported as any other.
void reportFailure(Platform& platform, Console& console, std::string_view message, Step step) {
  const auto address = stepAddress(step);
  console.beginReport();
  console.endLine();
  console.writeText(message);
  console.writeText(" in module CORVWAIT at address ");
  console.writeText(std::string_view(address.data(), address.size()));
  console.endLine();
  // Asked only now: a run moved to the background meanwhile cannot wait for a key.
  if (!console.gathers() && platform.keyboardIsTerminal() && platform.outputIsTerminal()) {
    console.endLine();
    console.writeText("Hit any key to return to system");
    console.present();
    platform.awaitKey();
    console.endLine();
  }
}

/// --help or --version answered alone (the screen left as it is), a wrong command line told
/// on standard error alone, the dry run, or the run.
int answerOrRun(Platform& platform, Console& console, Notes& notes) {
  // Taking the tail takes memory too, so even the question for help has its step.
  const std::string tail = inStep(Step::kConfigurationPath, [&] { return platform.commandTail(); });
  CommandLine command = inStep(Step::kConfigurationPath, [&] { return parseCommandLine(tail); });
  switch (command.kind) {
    case CommandLine::Kind::kHelp:
      platform.writeOutput(kUsage);
      return exit_status::kDone;
    case CommandLine::Kind::kVersion:
      platform.writeOutput("corvwait " CORVWAIT_VERSION "\n");
      return exit_status::kDone;
    case CommandLine::Kind::kWrong:
      inStep(Step::kConfigurationPath, [&] { notes.lines.push_back(std::move(command.note)); });
      return exit_status::kWrongCommandLine;
    case CommandLine::Kind::kCheck:
      return checkSetup(platform, command.rest);
    case CommandLine::Kind::kSummary:
      inStep(Step::kConfigurationPath, [&] { console.configure({.summary = true}); });
      break;
    case CommandLine::Kind::kRun:
      break;
  }
  // Every file of the run lives inside Run, so all are closed before the report is made.
  Run run(platform, console, notes);
  return run.execute(command.rest);
}

/// Keeps the failure's note for standard error, unless no memory is left for it (the report
/// has been made).
void keepNote(const Failure& failure, Notes& notes) noexcept {
  try {
    if (!failure.note().empty()) notes.lines.push_back(displayText(failure.note()));
  } catch (const std::bad_alloc&) {
  }
}

constexpr std::string_view kOutOfMemoryNote =
    "the system gave corvwait no more memory: a limit on it (ulimit -v, a unit's MemoryMax=) "
    "or a machine short of memory";
constexpr std::string_view kUnprintableNote =
    "a fault inside corvwait that carries no message of its own: please report it, with the "
    "address";

/// Writes a note once the run has let go of its memory, unless even that is refused: the
/// report has been made.
void writeLastNote(Platform& platform, std::string_view note) noexcept {
  try {
    platform.writeDiagnostic(note);
  } catch (...) {
  }
}

/// Whether the C++ runtime can still throw: it sets memory aside for exceptions before main, and
/// where even that failed, a failure could not be thrown at all and would end the process
/// unreported. A run without this much left is out of memory before it starts.
bool roomToThrow() {
  constexpr std::size_t kExceptionReserve = 80 * 1024;  // The runtime's own, and some more.
  // Kept where the compiler must let it be seen: an allocation freed unused may be elided.
  static void* volatile probe;
  probe = std::malloc(kExceptionReserve);
  const bool room = probe != nullptr;
  std::free(probe);
  return room;
}

}  // namespace

int runCorvwait(Platform& platform) {
  resetCurrentStep();
  Console console(platform);
  if (!roomToThrow()) {
    reportFailure(platform, console, message::kOutOfMemory, Step::kStartUp);
    console.finish();
    // No note: without room to throw, a refused allocation for it would end the process.
    return exit_status::kFailure;
  }
  int status = exit_status::kFailure;
  Notes notes;  // Lines for standard error, gathered during the run and written at its end.
  std::string_view lastNote;  // A failure's note that needs no memory until it is written.
  // The report is made inside each handler, where the failure's message still lives: copying
  // it out would need memory that may be what ran out.
  try {
    status = answerOrRun(platform, console, notes);
  } catch (const Failure& failure) {
    reportFailure(platform, console, failure.what(), failure.step());
    keepNote(failure, notes);
  } catch (const std::bad_alloc&) {
    reportFailure(platform, console, message::kOutOfMemory, currentStep());
    lastNote = kOutOfMemoryNote;
  } catch (const std::exception&) {
    // A failure without a message of its own still ends through the one report.
    reportFailure(platform, console, message::kUnprintableError, currentStep());
    lastNote = kUnprintableNote;
  }
  console.finish();
  // After standard output's last byte, so that a log of both keeps them below the run's own
  // text, and after the screen's end, so that a terminal shows them below it.
  for (const std::string& note : notes.lines) platform.writeDiagnostic(note);
  for (const std::string& note : notes.aftermath) platform.writeDiagnostic(note);
  if (!lastNote.empty()) writeLastNote(platform, lastNote);
  return status;
}

}  // namespace corvwait
