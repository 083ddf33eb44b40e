#include "run/dry_run.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/text.h"
#include "console/console.h"
#include "msgbase/board_census.h"
#include "msgbase/message_base.h"
#include "run/configuration.h"
#include "run/looking_platform.h"
#include "run/notes.h"
#include "run/run_steps.h"

namespace corvwait {
namespace {

const char* yesNo(bool value) { return value ? "yes" : "no"; }

/// The dry run's report: what the run's own steps meet, gathered in the order the run meets
/// it and written in the order a sysop reads a setup (the configuration, the message base and
/// its scan, each bulletin), with the worst outcome met. It records every failure and lets
/// the run go on past it.
class Findings final : public RunReport {
 public:
  Findings(Platform& platform, LookingPlatform& looking) : platform_(platform), looking_(looking) {}

  /// Writes the report and returns the exit status.
  int finish() {
    std::string text;
    for (const std::string& section : sections_) text += section;
    platform_.writeOutput(text);
    return status_;
  }

  void failed(Phase phase, const Failure& failure) override {
    switch (phase) {
      case Phase::kConfiguration:
        // Lines read but not understood: the board line as it stands, before the failure.
        if (read_ && !interpreted_) line(kSettings, "board name", quotedText(boardLine_));
        problem(kSettings, failure);
        return;
      case Phase::kMessageBase:
        showBaseFiles(&failure);
        return;
      case Phase::kPlainBulletin:
      case Phase::kColourBulletin: {
        const Bulletin which =
            phase == Phase::kPlainBulletin ? Bulletin::kPlain : Bulletin::kColour;
        const Section section = sectionOf(which);
        showLook(which);
        const Step openStep =
            which == Bulletin::kPlain ? Step::kOpenPlainBulletin : Step::kOpenColourBulletin;
        if (failure.step() == openStep) {
          line(section, label(which) + " writable", "no");
        } else {
          line(section, label(which) + " writable", "yes");
          const auto& look = looking_.lastLook();
          line(section, label(which) + " locked",
               "by " + (look ? look->lockedBy.value_or("?") : std::string("?")));
        }
        problem(section, failure);
        return;
      }
      case Phase::kScan:
      case Phase::kLayout:
        problem(kBase, failure);
        return;
    }
  }

  std::optional<MessageBase> baseForReadingAfterRefusal() override {
    // So that the scan can still be told; the run's own refusal is reported already.
    try {
      return MessageBase::openForReading(platform_);
    } catch (const Failure&) {
      return std::nullopt;
    }
  }

  bool countsEveryBoard() override { return true; }

  void configurationSought(const Text& path, bool found) override {
    line(kSettings, "configuration",
         path.empty() ? "(none named)" : quotedText(platform_.absolutePath(path)));
    line(kSettings, "configuration found", yesNo(found));
  }

  void configurationRead(const ConfigurationFile& file, const std::string& lineEndNote) override {
    read_ = true;
    boardLine_ = file.slots[0];
    line(kSettings, "byte-order mark", file.byteOrderMark ? "yes, skipped" : "no");
    line(kSettings, "line ends", file.bareLineFeeds ? "LF alone (they must be CR LF)" : "CR LF");
    if (!lineEndNote.empty()) problem(kSettings, lineEndNote, check_status::kWouldWrite);
  }

  void configurationInterpreted(const Configuration& configuration,
                                const std::vector<std::string>& settingsNotes) override {
    interpreted_ = true;
    configuration_ = configuration;
    line(kSettings, "board name", quotedText(configuration.boardName));
    if (!configuration.anyBulletinEnabled()) {
      line(kSettings, "plain bulletin", "NONE");
      line(kSettings, "colour bulletin", "NONE");
      return;
    }
    line(kSettings, "colour codes", configuration.useAtCodes ? "@X" : "ANSI");
    line(kSettings, "page length", std::to_string(configuration.pageLength));
    for (const std::string& note : settingsNotes) line(kSettings, "note", note);
    line(kSettings, "name selector",
         configuration.nameSelector == NameSelector::kAltName ? "alt name" : "logon name");
    line(kSettings, "clear screen code", configuration.clearScreen ? "ESC [2J" : "none");
    if (!configuration.plainEnabled) line(kPlain, "plain bulletin", "NONE");
    if (!configuration.colourEnabled) line(kColour, "colour bulletin", "NONE");
  }

  void boxShown(const std::string& note) override {
    problem(kSettings, note, check_status::kWouldShowBox);
  }

  void messageBaseOpened() override { showBaseFiles(nullptr); }

  void scanStarted(std::int64_t records) override {
    if (!baseMissing_) line(kBase, "index records", std::to_string(records));
  }

  void scanned(const TallyTable& table, const std::vector<BoardCount>& counted) override {
    // The scan of a base that a run would first create tells nothing but its failures.
    if (baseMissing_) return;
    std::int64_t waiting = 0;
    for (const TallyEntry& entry : table) waiting += entry.count;
    line(kBase, "waiting messages", std::to_string(waiting));
    line(kBase, "callers listed", std::to_string(table.size()));
    // Every board the base holds waiting messages for, closest to line 1's first, and the one
    // line 1 selects.
    std::vector<BoardCount> boards = counted;
    orderByCloseness(boards, configuration_.boardName);
    for (const BoardCount& board : boards) {
      line(kBase, "board in base", quotedText(board.name) + ": " + std::to_string(board.count));
    }
    const BoardCount* selected = selectedBoard(boards, configuration_.boardName);
    line(kBase, "board line 1 selects",
         selected ? quotedText(selected->name) : "none of the boards in the base");
  }

  void bulletinOpening(Bulletin which, const std::string& path) override {
    looking_.forgetLastLook();
    line(sectionOf(which), label(which),
         quotedText(path.empty() ? std::string() : platform_.absolutePath(path)));
  }

  void bulletinOpened(Bulletin which) override {
    showLook(which);
    line(sectionOf(which), label(which) + " writable", "yes");
    line(sectionOf(which), label(which) + " locked", "no");
  }

 private:
  enum Section { kSettings, kBase, kPlain, kColour, kSections };

  static Section sectionOf(Bulletin which) { return which == Bulletin::kPlain ? kPlain : kColour; }
  static std::string label(Bulletin which) {
    return which == Bulletin::kPlain ? "plain bulletin" : "colour bulletin";
  }

  void line(Section section, std::string_view name, std::string_view value) {
    // Every value through displayText, whoever built it; what it escaped already stays.
    sections_[section].append(name).append(": ").append(displayText(value)).push_back('\n');
  }

  void problem(Section section, std::string_view text, int status) {
    line(section, "problem", text);
    status_ = std::max(status_, status);
  }

  /// A problem that would end a run with its failure report.
  void problem(Section section, const Failure& failure) {
    std::string text =
        std::string(failure.what()) + std::string(kAtAddress) + failure.addressText();
    if (!failure.note().empty()) text += ": " + failure.note();
    problem(section, text, check_status::kWouldFail);
  }

  /// The message base's folder and files as the run's opening met them: a missing one is one
  /// a run would create, unless creating it is what failed.
  void showBaseFiles(const Failure* failure) {
    line(kBase, "message base folder", quotedText(platform_.absolutePath(".")));
    for (const auto& [name, step] : {std::pair{kIndexFileName, Step::kOpenIndex},
                                     std::pair{kMessageFileName, Step::kOpenMessages}}) {
      const bool present = platform_.identify(name).has_value();
      line(kBase, name, present ? "present" : "missing");
      if (present) continue;
      baseMissing_ = true;
      if (failure && failure->step() == step) {
        problem(kBase, *failure);
        failure = nullptr;
      } else {
        problem(kBase, missingBaseFileNote(platform_, name), check_status::kWouldFail);
      }
    }
    if (failure) problem(kBase, *failure);
  }

  /// Whether the bulletin looked at exists, when the look got that far.
  void showLook(Bulletin which) {
    if (const auto& look = looking_.lastLook()) {
      line(sectionOf(which), label(which) + " exists",
           look->exists ? "yes" : "no (a run would create it)");
    }
  }

  Platform& platform_;
  LookingPlatform& looking_;
  std::array<std::string, kSections> sections_;
  int status_ = check_status::kWouldWrite;
  bool read_ = false;
  bool interpreted_ = false;
  bool baseMissing_ = false;
  std::string boardLine_;
  Configuration configuration_;
};

}  // namespace

int checkSetup(Platform& platform, std::string_view tail) {
  LookingPlatform looking(platform);
  Findings findings(platform, looking);
  // The run's own console, over the looking platform: its screen goes nowhere.
  Console console(looking);
  Notes notes;  // The report tells what the run's notes would.
  Run(looking, console, notes, findings).execute(tail);
  console.finish();
  return findings.finish();
}

}  // namespace corvwait
