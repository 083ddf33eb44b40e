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
#include "console/console.h"
#include "run/dry_run.h"
#include "run/run_steps.h"

namespace corvwait {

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

}  // namespace

namespace {

/// The run proper's report: every failure ends the run, and nothing else is kept.
class ProperRunReport final : public RunReport {
 public:
  void failed(Phase, const Failure&) override { throw; }
  std::optional<MessageBase> baseForReadingAfterRefusal() override { return std::nullopt; }
  bool countsEveryBoard() override { return false; }
  void configurationSought(const Text&, bool) override {}
  void configurationRead(const ConfigurationFile&, const std::string&) override {}
  void configurationInterpreted(const Configuration&, const std::vector<std::string>&) override {}
  void boxShown(const std::string&) override {}
  void messageBaseOpened() override {}
  void scanStarted(std::int64_t) override {}
  void scanned(const TallyTable&, const std::vector<BoardCount>&) override {}
  void bulletinOpening(Bulletin, const std::string&) override {}
  void bulletinOpened(Bulletin) override {}
};

/// The failure report; it allocates nothing, so that "Out of memory" is reported as any other.
void reportFailure(Platform& platform, Console& console, std::string_view message, Step step) {
  const auto address = stepAddress(step);
  console.beginReport();
  console.endLine();
  console.writeText(message);
  console.writeText(kAtAddress);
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
  ProperRunReport report;
  Run run(platform, console, notes, report);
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
