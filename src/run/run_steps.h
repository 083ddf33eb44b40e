// The run's steps, start to end, once: the run proper and the dry run of --check both go
// through them, each with its own report, platform and console.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "base/progress_hook.h"
#include "base/text.h"
#include "bulletin/bulletin_files.h"
#include "bulletin/layout.h"
#include "console/console.h"
#include "console/screen.h"
#include "msgbase/board_census.h"
#include "msgbase/message_base.h"
#include "msgbase/scan.h"
#include "msgbase/tally.h"
#include "platform/platform.h"
#include "run/configuration.h"

namespace corvwait {

/// The parts of a run that a failure ends, each where a report that goes on past a failure
/// takes the run up again.
enum class Phase {
  kConfiguration,   ///< Reading and interpreting the configuration.
  kMessageBase,     ///< Opening CORV.INX and CORV.DAT.
  kPlainBulletin,   ///< Opening and locking the plain bulletin.
  kColourBulletin,  ///< Opening and locking the colour bulletin.
  kScan,            ///< The scan of the message base.
  kLayout,          ///< The bulletins' text.
};

/// What a run tells as it goes, in the order it meets it, and what becomes of a failure. The
/// run proper hands every failure on and keeps nothing else (driver.cc); the dry run records
/// each failure and lets the run go on as far as it sensibly can (dry_run.cc).
class RunReport {
 public:
  virtual ~RunReport() = default;

  /// Called while failure, met in phase, is being handled: throwing it again ends the run;
  /// returning lets the run go on without what the phase would have given.
  virtual void failed(Phase phase, const Failure& failure) = 0;
  /// The message base to scan once opening it for the run has failed and the run goes on:
  /// opened for reading alone, or nothing.
  virtual std::optional<MessageBase> baseForReadingAfterRefusal() = 0;
  /// Whether the boards of the base are counted after every scan; a run proper counts them
  /// only when it finds no message for its board.
  virtual bool countsEveryBoard() = 0;

  /// The configuration looked for at path.
  virtual void configurationSought(const Text& path, bool found) = 0;
  /// The configuration's bytes read: its lines, and the note on its line ends, if any.
  virtual void configurationRead(const ConfigurationFile& file, const std::string& lineEndNote) = 0;
  /// The configuration's lines understood, with the notes on its settings.
  virtual void configurationInterpreted(const Configuration& configuration,
                                        const std::vector<std::string>& settingsNotes) = 0;
  /// A box that ends the run with exit status 1, and the note that explains it.
  virtual void boxShown(const std::string& note) = 0;
  /// The message base opened as the run opens it.
  virtual void messageBaseOpened() = 0;
  /// The scan begins over this many index records.
  virtual void scanStarted(std::int64_t records) = 0;
  /// The scan's table, and the boards of the base where they were counted.
  virtual void scanned(const TallyTable& table, const std::vector<BoardCount>& boards) = 0;
  /// A bulletin about to be opened; it was opened and locked when bulletinOpened follows.
  virtual void bulletinOpening(Bulletin which, const std::string& path) = 0;
  virtual void bulletinOpened(Bulletin which) = 0;
};

/// The lines for standard error that a run gathers, written once the run has ended. Each is
/// kept through displayText, whoever built it, so that no control byte of a path or a link's
/// target reaches the sysop's terminal (what a builder escaped already stays as it is).
struct Notes {
  std::vector<std::string> lines;  ///< In the order the run met them, each cause first.
  /// What a failure left behind, such as a bulletin left short: after the failure's own note.
  std::vector<std::string> aftermath;
};

/// One run over its platform, console and report. Every file of the run lives inside it, so
/// that all are closed when it goes.
class Run {
 public:
  Run(Platform& platform, Console& console, Notes& notes, RunReport& report)
      : platform_(platform), screen_(console), console_(console), notes_(notes), report_(report) {}

  /// The run for the tail that names the configuration file, up to its exit status; a failure
  /// that the report hands on is thrown.
  int execute(std::string_view tail);

 private:
  /// A file of the run, where it exists, and what it is to the run, for a note.
  struct RunFile {
    std::optional<FileIdentity> identity;
    const char* what;
  };

  /// Whether the configuration that tail names is there; a box when it is not.
  bool findConfiguration(std::string_view tail);
  /// Whether the configuration was read and understood (a box when it names no bulletin).
  bool readConfiguration();
  /// Opens the message base; the identities of its files, which no bulletin may be. Without
  /// a base (a dry run's refused one), none.
  std::vector<FileIdentity> openMessageBase();
  void openBulletins(std::vector<FileIdentity> held);
  int scanAndWrite(const LayoutSettings& layout, const ScanSettings& scan);
  /// The scan's table, with the boards of the base where they are counted; nothing when the
  /// scan failed and the run goes on.
  std::optional<TallyTable> tally(const ScanSettings& scan, ProgressHook& progress,
                                  std::vector<BoardCount>& boards);
  /// The end of a run that found no message: every bulletin emptied.
  int emptyBulletins(std::vector<BoardCount> boards);
  /// The table ordered and laid out into the bulletins, which are then written out, unlocked
  /// and closed.
  int rewriteBulletins(TallyTable& table, const LayoutSettings& layout, ProgressHook& progress);
  /// Runs action as phase: true when it ended well, false when it failed and the report let
  /// the run go on.
  template <typename Action>
  bool attempt(Phase phase, Action&& action);
  template <typename Found>
  void summarise(Found&& found, std::array<std::int64_t, 2> sizes);
  template <typename Files>
  void keepStreamsOff(Files&& runFiles);

  Platform& platform_;
  Screen screen_;
  Console& console_;
  Notes& notes_;
  RunReport& report_;
  Text path_;
  Configuration configuration_;
  FileIdentity configurationIdentity_;
  // Declared in the order of opening, so that ending the run closes the bulletins first.
  std::optional<MessageBase> messageBase_;
  std::optional<BulletinFiles> bulletins_;
};

}  // namespace corvwait
