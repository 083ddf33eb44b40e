// End-to-end test support: a scratch folder, and the built corvwait run inside it.
#pragma once

#include <string>
#include <vector>

namespace corvwait::testing {

/// What a finished run of the program left.
struct RunResult {
  int exitStatus = -1;  ///< The exit status, or 128 + signal when a signal ended it.
  std::string output;   ///< Everything it wrote to standard output.
};

/// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  /// The folder's absolute path.
  const std::string& path() const { return path_; }
  /// Writes a file (relative to the folder) with exactly these bytes.
  void write(const std::string& name, const std::string& bytes) const;
  /// Makes a folder inside.
  void makeFolder(const std::string& name) const;
  /// Whether the name exists inside.
  bool exists(const std::string& name) const;
  /// The bytes of a file inside.
  std::string read(const std::string& name) const;
  /// Writes a file inside out to the disk and asks the system to drop it from its file cache;
  /// whether no page of it is left there (not on a file system held in memory).
  bool evictFromCache(const std::string& name) const;
  /// The names in the folder, sorted.
  std::vector<std::string> list() const;
  /// Runs corvwait in the folder with these arguments, standard input from /dev/null and
  /// standard output captured; `fileSizeLimit` bytes, when not 0, limits what it may write.
  RunResult run(const std::vector<std::string>& arguments, long fileSizeLimit = 0) const;

 private:
  std::string path_;
};

/// The path of the corvwait under test: the last word of CORVWAIT_COMMAND where it is set
/// (the program a runner such as wine is given), else the build's own.
std::string corvwaitBinary();

/// The command that runs the program: the words of the environment variable CORVWAIT_COMMAND
/// when it is set (a program looked up on PATH, then its arguments, such as "wine
/// /path/corvwait.exe"; words are separated by blanks), else the built program alone.
std::vector<std::string> corvwaitCommand();

/// The command that runs the test build whose pause a key or a file ends, never the clock
/// (tests/support/held_pause_main.cc): the built one, or the one beside the program that
/// CORVWAIT_COMMAND names ("corvwait_held_pause.exe" beside "corvwait.exe").
std::vector<std::string> heldPauseCommand();

/// Whether the command runs a Windows build (its last word ends in ".exe"), whose rules differ
/// where Windows has what POSIX has not: drive letters, device names.
bool runsWindowsBuild();

/// An absolute path as the program under test names it in its notes: as it is, or for a
/// Windows build under Wine on drive Z:, which a Wine prefix maps to the root.
std::string programsPath(const std::string& path);

}  // namespace corvwait::testing
