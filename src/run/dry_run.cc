#include "run/dry_run.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/progress_hook.h"
#include "base/text.h"
#include "bulletin/bulletin_files.h"
#include "bulletin/layout.h"
#include "msgbase/board_census.h"
#include "msgbase/message_base.h"
#include "msgbase/ordering.h"
#include "msgbase/scan.h"
#include "run/configuration.h"
#include "run/looking_platform.h"
#include "run/notes.h"
#include "run/settings.h"

namespace corvwait {
namespace {

/// Takes the laid-out lines and keeps none: the layout's own checks run, nothing is written.
class DiscardingSink final : public BulletinSink {
 public:
  void writeBulletinLine(Bulletin, std::string_view) override {}
};

const char* yesNo(bool value) { return value ? "yes" : "no"; }

/// The report of the dry run, line by line, and the worst outcome met.
class Findings {
 public:
  explicit Findings(Platform& platform) : platform_(platform) {}

  void line(std::string_view name, std::string_view value) {
    // Every value through displayText, whoever built it; what it escaped already stays.
    text_.append(name).append(": ").append(displayText(value)).push_back('\n');
  }

  /// A problem that would end a run with its failure report.
  void failure(const Failure& failure) {
    std::string text =
        std::string(failure.what()) + " in module CORVWAIT at address " + failure.addressText();
    if (!failure.note().empty()) text += ": " + failure.note();
    problem(text, check_status::kWouldFail);
  }

  void problem(std::string_view text, int status) {
    line("problem", text);
    status_ = std::max(status_, status);
  }

  /// Writes the report and returns the exit status.
  int finish() {
    platform_.writeOutput(text_);
    return status_;
  }

 private:
  Platform& platform_;
  std::string text_;
  int status_ = check_status::kWouldWrite;
};

/// What the dry run looks at, phase by phase, in the order a run meets it.
class DryRun {
 public:
  DryRun(Platform& platform, Findings& findings)
      : platform_(platform), looking_(platform), found_(findings) {}

  void run(std::string_view tail) { lookAtEverything(tail); }

 private:
  void lookAtEverything(std::string_view tail) {
    path_ = configurationPath(tail);
    found_.line("configuration",
                path_.empty() ? "(none named)" : quotedText(platform_.absolutePath(path_)));
    const bool exists = !path_.empty() && platform_.findFile(path_);
    found_.line("configuration found", yesNo(exists));
    if (!exists) {
      found_.problem(configurationMissingNote(platform_, path_), check_status::kWouldShowBox);
      return;
    }
    if (!readSettings()) return;
    if (!configuration_.anyBulletinEnabled()) return;
    const std::vector<FileIdentity> held = lookAtMessageBase();
    lookAtBulletins(held);
  }

  /// Reads and interprets the configuration; false when a run would go no further.
  bool readSettings() {
    ConfigurationFile file;
    try {
      StepScope step(Step::kReadConfiguration);
      file = readConfigurationFile(platform_, path_);
      configurationIdentity_ = file.identity;
    } catch (const Failure& failure) {
      found_.failure(failure);
      return false;
    }
    found_.line("byte-order mark", file.byteOrderMark ? "yes, skipped" : "no");
    found_.line("line ends", file.bareLineFeeds ? "LF alone (they must be CR LF)" : "CR LF");
    if (file.bareLineFeeds) {
      found_.problem(lineEndNote(platform_, path_), check_status::kWouldWrite);
    }
    try {
      StepScope step(Step::kInterpretConfiguration);
      configuration_ = interpretConfigurationOf(platform_, path_, file.slots);
    } catch (const Failure& failure) {
      found_.line("board name", quotedText(file.slots[0]));
      found_.failure(failure);
      return false;
    }
    found_.line("board name", quotedText(configuration_.boardName));
    if (!configuration_.anyBulletinEnabled()) {
      found_.line("plain bulletin", "NONE");
      found_.line("colour bulletin", "NONE");
      found_.problem(noBulletinsNote(platform_, path_, file.slots), check_status::kWouldShowBox);
      return false;
    }
    found_.line("colour codes", configuration_.useAtCodes ? "@X" : "ANSI");
    found_.line("page length", std::to_string(configuration_.pageLength));
    for (const std::string& note : settingsNotes(platform_, path_, configuration_, file.slots)) {
      found_.line("note", note);
    }
    found_.line("name selector",
                configuration_.nameSelector == NameSelector::kAltName ? "alt name" : "logon name");
    found_.line("clear screen code", configuration_.clearScreen ? "ESC [2J" : "none");
    return true;
  }

  /// The message base folder and files, and the scan a run would make; the identities of the
  /// files found, which no bulletin may be.
  std::vector<FileIdentity> lookAtMessageBase() {
    found_.line("message base folder", quotedText(platform_.absolutePath(".")));
    std::vector<FileIdentity> held;
    bool complete = true;
    for (const char* name : {kIndexFileName, kMessageFileName}) {
      const std::optional<FileIdentity> identity = platform_.identify(name);
      found_.line(name, identity ? "present" : "missing");
      if (identity) {
        held.push_back(*identity);
      } else {
        complete = false;
        lookAtCreating(name);
      }
    }
    if (complete) scan();
    held.push_back(configurationIdentity_);
    for (const FileIdentity& standard : platform_.standardFileIdentities()) {
      held.push_back(standard);
    }
    return held;
  }

  /// A message base file that is not there: the refusal a run would meet creating it (a link
  /// to nothing, a folder it may not write), or else the warning that a run would create it.
  void lookAtCreating(const char* name) {
    try {
      StepScope step(name == std::string_view(kIndexFileName) ? Step::kOpenIndex
                                                              : Step::kOpenMessages);
      looking_.openOrCreate(name, Access::kReadWrite, message::kPathFileAccessError);
    } catch (const Failure& failure) {
      found_.failure(failure);
      return;
    }
    found_.problem(missingBaseFileNote(platform_, name), check_status::kWouldFail);
  }

  /// The message base opened as a run opens it, its refusal reported; then, so that the scan
  /// can still be told, opened for reading alone where it can be.
  std::optional<MessageBase> openBase() {
    try {
      return MessageBase::open(looking_);
    } catch (const Failure& failure) {
      found_.failure(failure);
    }
    try {
      return MessageBase::openForReading(platform_);
    } catch (const Failure&) {
      return std::nullopt;  // The run's own refusal is reported above.
    }
  }

  void scan() {
    std::optional<MessageBase> opened = openBase();
    if (!opened) return;
    MessageBase& base = *opened;
    try {
      const std::int64_t records = base.indexRecordCount();
      found_.line("index records", std::to_string(records));
      SilentProgress silent;
      TallyTable table =
          tallyForRun(platform_, base, records, scanSettings(configuration_), silent);
      std::vector<BoardCount> boards = countBoards(base, records);
      {
        StepScope step(Step::kTally);
        base.close();
      }
      std::int64_t waiting = 0;
      for (const TallyEntry& entry : table) waiting += entry.count;
      found_.line("waiting messages", std::to_string(waiting));
      found_.line("callers listed", std::to_string(table.size()));
      showBoards(std::move(boards));
      if (table.empty()) return;
      {
        StepScope step(Step::kOrderTally);
        orderTally(table);
      }
      const LayoutSettings settings = layoutSettings(configuration_);
      DiscardingSink sink;
      StepScope step(Step::kLayBulletins);
      layBulletinsForRun(platform_, path_, table, settings, sink, silent);
    } catch (const Failure& failure) {
      found_.failure(failure);
    }
  }

  void lookAtBulletins(std::vector<FileIdentity> held) {
    const BulletinFileSettings files = bulletinFileSettings(platform_, configuration_, path_);
    if (files.plainEnabled) {
      if (auto identity = lookAtBulletin(Bulletin::kPlain, files.plainPath, files.plainOrigin,
                                         files.plainAsWritten, held)) {
        held.push_back(*identity);
      }
    } else {
      found_.line("plain bulletin", "NONE");
    }
    if (files.colourEnabled) {
      lookAtBulletin(Bulletin::kColour, files.colourPath, files.colourOrigin, files.colourAsWritten,
                     held);
    } else {
      found_.line("colour bulletin", "NONE");
    }
  }

  /// One bulletin opened and locked as a run does, through the looking opener: its path,
  /// whether it exists, is writable and is locked elsewhere; the identity of the file a run
  /// would hold (one it would create included).
  std::optional<FileIdentity> lookAtBulletin(Bulletin which, const Text& path,
                                             std::string_view origin, std::string_view written,
                                             const std::vector<FileIdentity>& held) {
    const std::string label = which == Bulletin::kPlain ? "plain bulletin" : "colour bulletin";
    const Step openStep =
        which == Bulletin::kPlain ? Step::kOpenPlainBulletin : Step::kOpenColourBulletin;
    found_.line(label, quotedText(path.empty() ? std::string() : platform_.absolutePath(path)));
    looking_.forgetLastLook();
    try {
      const BulletinFile file(looking_, path, which, held, origin, written);
      showLook(label);
      found_.line(label + " writable", "yes");
      found_.line(label + " locked", "no");
      return file.identity();
    } catch (const Failure& failure) {
      showLook(label);
      if (failure.step() == openStep) {
        found_.line(label + " writable", "no");
      } else {
        found_.line(label + " writable", "yes");
        found_.line(label + " locked", "by " + looking_.lastLook()->lockedBy.value_or("?"));
      }
      found_.failure(failure);
      return std::nullopt;
    }
  }

  /// Whether the bulletin looked at exists, when the look got that far.
  void showLook(const std::string& label) {
    if (const auto& look = looking_.lastLook()) {
      found_.line(label + " exists", look->exists ? "yes" : "no (a run would create it)");
    }
  }

  /// Every board the base holds waiting messages for, closest to line 1's first, and the one
  /// line 1 selects.
  void showBoards(std::vector<BoardCount> boards) {
    orderByCloseness(boards, configuration_.boardName);
    for (const BoardCount& board : boards) {
      found_.line("board in base", quotedText(board.name) + ": " + std::to_string(board.count));
    }
    const BoardCount* selected = selectedBoard(boards, configuration_.boardName);
    found_.line("board line 1 selects",
                selected ? quotedText(selected->name) : "none of the boards in the base");
  }

  Platform& platform_;
  LookingPlatform looking_;
  Findings& found_;
  Text path_;
  Configuration configuration_;
  FileIdentity configurationIdentity_;
};

}  // namespace

int checkSetup(Platform& platform, std::string_view tail) {
  Findings findings(platform);
  DryRun(platform, findings).run(tail);
  return findings.finish();
}

}  // namespace corvwait
