// The program run for real against files that refuse it: every failure that a test can bring
// about on the system itself ends the run with its report and exit status 255, and leaves every
// file as it should be: the message base as it was, and each bulletin that the run had not yet
// begun to rewrite with its old text. Among them, what whoever may write a bulletin's folder
// can put there: links of other users, devices, read-only files, the run's own log.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>

#include "support/child_process.h"
#include "support/dry_run_check.h"
#include "support/failure_report.h"
#include "support/file_locks.h"
#include "support/message_base_builder.h"
#include "support/other_account.h"
#include "support/planted_files.h"
#include "support/sanitizers.h"
#include "support/scratch.h"

namespace corvwait::testing {
namespace {

const std::string kOldPlain = "the plain bulletin of last night\r\n";
const std::string kOldColour = "\x1b[1;37;40mthe colour bulletin of last night\r\n";

/// Every entry of a folder and its subfolders: files by their bytes, folders as "<folder>",
/// links as "-> target", other kinds as "<special>".
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const std::string& root) {
  Snapshot entries;
  namespace fs = std::filesystem;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = fs::relative(it->path(), root).string();
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status)) {
      entries[name] = "-> " + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(status)) {
      entries[name] = "<folder>";
    } else if (fs::is_regular_file(status)) {
      std::ifstream in(it->path(), std::ios::binary);
      std::ostringstream bytes;
      if (in) bytes << in.rdbuf();
      entries[name] = in ? bytes.str() : "<unreadable>";
    } else {
      entries[name] = "<special>";
    }
  }
  return entries;
}

constexpr auto kReadOnly = std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                           std::filesystem::perms::others_read;
constexpr auto kSearch = std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                         std::filesystem::perms::others_exec;

/// Checks the form of a failed run: exit status 255, one report at the very end, and only
/// the screen's own plain text before it.
void expectReport(const ChildResult& result, const std::string& message,
                  const std::string& address) {
  EXPECT_FALSE(result.timedOut) << "the run must end by itself";
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitStatus, 255);
  const std::string expected = failureReport(message, address);
  EXPECT_TRUE(result.output.ends_with(expected))
      << "expected the report " << ::testing::PrintToString(expected) << " at the end of "
      << ::testing::PrintToString(result.output);
  std::size_t reports = 0;
  for (std::size_t at = result.output.find(" in module CORVWAIT at address ");
       at != std::string::npos; at = result.output.find(" in module CORVWAIT", at + 1)) {
    ++reports;
  }
  EXPECT_EQ(reports, 1u) << "the failure is reported once";
  for (const char c : result.output) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE((byte >= 32 && byte < 127) || c == '\r' || c == '\n' || c == '\a')
        << "a redirected screen carries plain text only: byte " << static_cast<int>(byte);
  }
}

/// The folder of one run: a configuration, a message base with three waiting messages on
/// board Main, and both bulletins with last night's text.
struct Scene {
  ScratchFolder scratch;
  std::vector<std::string> configuration{"Main",       "", "",   "",  "PLAIN.TXT",
                                         "COLOUR.TXT", "", "23", "1", ""};
  ChildOptions options;
  std::vector<std::unique_ptr<LockHolder>> locks;
  /// Changes made once every file is in place, just before the run (such as taking away
  /// write permission, which would stop the test itself from writing the configuration).
  std::vector<std::function<void()>> lastly;

  Scene() {
    scratch.write("CORV.INX", indexBytes({{.logonName = "Ann Able"},
                                          {.logonName = "Bob Brown"},
                                          {.logonName = "ann able"}}));
    scratch.write("CORV.DAT", messageBytes({{.board = "MAIN"}}));
    scratch.write("PLAIN.TXT", kOldPlain);
    scratch.write("COLOUR.TXT", kOldColour);
    options.folder = scratch.path();
    options.arguments = {"corvwait.cfg"};
  }

  std::string file(const std::string& name) const { return scratch.path() + "/" + name; }

  /// Writes the configuration and makes the last changes.
  void finishSetting() {
    scratch.write("CORVWAIT.CFG", configurationBytes(configuration));
    for (const auto& change : lastly) change();
  }

  /// Runs in the folder as it is and returns how the run ended.
  ChildResult start() const {
    CorvwaitChild child(options);
    return child.finish();
  }

  /// Writes the configuration, runs, and returns how the run ended.
  ChildResult run() {
    finishSetting();
    return start();
  }
};

struct Case {
  const char* why;
  std::function<void(Scene&)> arrange;
  std::string message;
  std::string address;
  /// What the run changes in the folder; by default nothing.
  std::function<void(Snapshot&)> changes = [](Snapshot&) {};
  /// A case of POSIX's own file system (FIFOs, its name limit), left out for a Windows build.
  bool posixOnly = false;
  /// A case whose cause the Windows build's --check cannot see (a link to nothing, which Wine
  /// opens as a missing file), asked of --check natively alone.
  bool dryRunNativeOnly = false;
};

/// Whether --check is asked about each case too, where it must give the run's verdict; for
/// kNativeOnly, not of a Windows build.
enum class DryRunToo { kYes, kNativeOnly, kNo };

void runCases(const std::vector<Case>& cases, DryRunToo dryRunToo = DryRunToo::kYes) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    if (c.posixOnly && runsWindowsBuild()) continue;
    Scene scene;
    c.arrange(scene);
    scene.finishSetting();
    const bool nativeOnly = dryRunToo == DryRunToo::kNativeOnly || c.dryRunNativeOnly;
    if (dryRunToo != DryRunToo::kNo && !(nativeOnly && runsWindowsBuild())) {
      expectDryRunFindsTheRunsFailure(scene.options, scene.scratch.path(), "corvwait.cfg",
                                      c.message, c.address);
    }
    Snapshot expected = snapshot(scene.scratch.path());
    c.changes(expected);
    const ChildResult result = scene.start();
    if (!result.setupFailure.empty()) {
      if (scene.options.unprivileged) GTEST_SKIP() << result.setupFailure;
      FAIL() << "the run could not be set up: " << result.setupFailure;
    }
    expectReport(result, c.message, c.address);
    EXPECT_EQ(snapshot(scene.scratch.path()), expected);
  }
}

void removeFile(const Scene& scene, const std::string& name) {
  std::filesystem::remove(scene.file(name));
}

TEST(RealFailures, RefusedConfigurationsAndNamesLeaveEveryFileAsItWas) {
  runCases({
      {"a configuration line of 32768 bytes",
       [](Scene& s) { s.configuration[1] = std::string(32768, 'x'); }, "Illegal function call",
       "1000:0020"},
      {"a device name as the plain bulletin", [](Scene& s) { s.configuration[4] = "com1:"; },
       "Illegal function call", "3000:0010"},
      {"a page length beyond 16 bits", [](Scene& s) { s.configuration[7] = "40000"; }, "Overflow",
       "1000:0030"},
      {"a page length with an unmet type mark", [](Scene& s) { s.configuration[7] = "1.5%"; },
       "Type mismatch", "1000:0030"},
      {"no line for the plain bulletin", [](Scene& s) { s.configuration.resize(4); },
       "Bad file name or number", "3000:0010"},
      {"a wildcard in the colour bulletin", [](Scene& s) { s.configuration[5] = "*.ANS"; },
       "Bad file name", "3000:0030"},
      {"a bulletin name longer than the system allows",
       [](Scene& s) { s.configuration[4] = std::string(300, 'N') + ".TXT"; }, "Bad file name",
       "3000:0010", [](Snapshot&) {}, true},
      {"the plain bulletin names the index", [](Scene& s) { s.configuration[4] = "corv.inx"; },
       "File already open", "3000:0010"},
      {"the colour bulletin names the plain one",
       [](Scene& s) { s.configuration[5] = "./plain.txt"; }, "File already open", "3000:0030"},
      {"both bulletins name one new file, spelt two ways",
       [](Scene& s) {
         s.configuration[4] = "NEW.TXT";
         s.configuration[5] = "./new.txt";
       },
       "File already open", "3000:0030", [](Snapshot& files) { files["NEW.TXT"] = ""; }},
      // POSIX has no drives; Windows (and Wine) has C:, but no Q: as a rule.
      {"a drive letter",
       [](Scene& s) {
         s.configuration[4] = runsWindowsBuild() ? "Q:\\PLAIN.TXT" : "C:\\PLAIN.TXT";
       },
       "Device unavailable", "3000:0010"},
      // A drive letter is refused even where a folder of that name leads to the file.
      {"a drive letter and a folder of its name",
       [](Scene& s) {
         s.scratch.makeFolder("C:");
         s.scratch.makeFolder("C:/BBS");
         s.configuration[4] = "C:\\BBS\\BLT.TXT";
       },
       "Device unavailable", "3000:0010", [](Snapshot&) {}, true},
  });
}

TEST(RealFailures, RefusedFilesLeaveEveryFileAsItWas) {
  runCases({
      {"the index is a link to nothing",
       [](Scene& s) {
         removeFile(s, "CORV.INX");
         std::filesystem::create_symlink("gone/CORV.INX", s.file("CORV.INX"));
       },
       "File not found", "2000:0010", [](Snapshot&) {}, false, true},
      {"the plain bulletin is a link to nothing",
       [](Scene& s) {
         removeFile(s, "PLAIN.TXT");
         std::filesystem::create_symlink("gone/PLAIN.TXT", s.file("PLAIN.TXT"));
       },
       "File not found", "3000:0010", [](Snapshot&) {}, false, true},
      {"the plain bulletin's folder is missing",
       [](Scene& s) { s.configuration[4] = "nosuch/PLAIN.TXT"; }, "Path not found", "3000:0010"},
      {"the colour bulletin's folder is missing",
       [](Scene& s) { s.configuration[5] = "nosuch\\COLOUR.TXT"; }, "Path not found", "3000:0030"},
      {"a file where the colour bulletin's folder should be",
       [](Scene& s) { s.configuration[5] = "PLAIN.TXT/COLOUR.TXT"; }, "Path not found",
       "3000:0030"},
      {"the message file is a folder",
       [](Scene& s) {
         removeFile(s, "CORV.DAT");
         s.scratch.makeFolder("CORV.DAT");
       },
       "Path/File access error", "2000:0020"},
      {"the plain bulletin is a folder",
       [](Scene& s) {
         removeFile(s, "PLAIN.TXT");
         s.scratch.makeFolder("PLAIN.TXT");
       },
       "Path/File access error", "3000:0010"},
      // Refused before it is opened, as a bulletin is: a FIFO would wait for a writer.
      {"the message file is a pipe",
       [](Scene& s) {
         removeFile(s, "CORV.DAT");
         makePipe(s.file("CORV.DAT"));
       },
       "Device unavailable", "2000:0020", [](Snapshot&) {}, true},
      {"the plain bulletin is a pipe that nobody reads",
       [](Scene& s) {
         removeFile(s, "PLAIN.TXT");
         makePipe(s.file("PLAIN.TXT"));
       },
       "Device unavailable", "3000:0010"},
      {"an index entry naming message record 0",
       [](Scene& s) {
         s.scratch.write("CORV.INX", indexBytes({{.logonName = "Ann"},
                                                 {.messageNumber = 0, .logonName = "Bob"}}));
       },
       "Bad record number", "2000:0050"},
      {"an index entry naming message record 65535",
       [](Scene& s) {
         s.scratch.write("CORV.INX", indexBytes({{.messageNumber = -1, .logonName = "Bob"}}));
       },
       "Bad record number", "2000:0050"},
  });
}

TEST(RealFailures, RefusedFilesLeaveANoteThatNamesTheFileAbsolutely) {
  // Every refusal that the system makes, on either system, leaves the sysop one line on
  // standard error naming the file made absolute and the reason; the wording of the reason is
  // the system's where it comes from the system. Not here: a full medium, which a Windows
  // build under Wine cannot meet (a file-size limit ends Wine itself); its note is
  // WindowsErrors.ARefusalsNoteNamesThePathAndTheSystemsReason and, natively,
  // Diagnostics.EachProblemLeavesTheSysopALineOnStandardError.
  struct NoteCase {
    const char* why;
    std::function<void(Scene&)> arrange;
    std::string message;
    std::string address;
    /// The note, each "{NAME}" the scene's file NAME as the program names it; where it ends
    /// in a blank or a bracket, its beginning, which the system's reason follows.
    std::string note;
    bool windowsOnly = false;
  };
  const auto readOnly = [](const std::string& name) {
    return [name](Scene& s) {
      s.lastly.push_back([&s, name] { std::filesystem::permissions(s.file(name), kReadOnly); });
    };
  };
  const auto folderInstead = [](const std::string& name) {
    return [name](Scene& s) {
      removeFile(s, name);
      s.scratch.makeFolder(name);
    };
  };
  const std::vector<NoteCase> cases = {
      {"a lock held by another process",
       [](Scene& s) {
         s.locks.push_back(std::make_unique<LockHolder>(s.file("PLAIN.TXT")));
         ASSERT_TRUE(s.locks.back()->held());
       },
       "Permission denied", "3000:0020", "cannot lock {PLAIN.TXT}: locked by "},
      {"a missing folder", [](Scene& s) { s.configuration[5] = "NOSUCH/COLOUR.TXT"; },
       "Path not found", "3000:0030",
       "cannot create {NOSUCH/COLOUR.TXT}: there is no folder {NOSUCH}"},
      {"a folder as the plain bulletin", folderInstead("PLAIN.TXT"), "Path/File access error",
       "3000:0010", "cannot open {PLAIN.TXT}: it is a folder, not a file"},
      {"a folder as the message file", folderInstead("CORV.DAT"), "Path/File access error",
       "2000:0020", "cannot open {CORV.DAT}: it is a folder, not a file"},
      {"a read-only colour bulletin", readOnly("COLOUR.TXT"), "Path/File access error", "3000:0030",
       "cannot open {COLOUR.TXT}: it is read-only ("},
      {"a read-only index", readOnly("CORV.INX"), "Path/File access error", "2000:0010",
       "cannot open {CORV.INX}: it is read-only ("},
      // POSIX has no drives; Windows (and Wine) has C:, but no Q: as a rule.
      {"a drive that is not there",
       [](Scene& s) {
         s.configuration[4] = runsWindowsBuild() ? "Q:\\PLAIN.TXT" : "C:\\PLAIN.TXT";
       },
       "Device unavailable", "3000:0010",
       runsWindowsBuild() ? "the file name \"Q:\\PLAIN.TXT\" names drive Q:, "
                          : "the file name \"C:\\PLAIN.TXT\" starts with a drive letter, "},
      {"a device of Windows as the plain bulletin", [](Scene& s) { s.configuration[4] = "NUL"; },
       "Device unavailable", "3000:0010", "cannot open \"NUL\": the name is a device of Windows (",
       true},
  };
  for (const NoteCase& c : cases) {
    SCOPED_TRACE(c.why);
    if (c.windowsOnly && !runsWindowsBuild()) continue;
    Scene scene;
    ScratchFolder logs;  // Outside the folder, whose files must stay as they were.
    scene.options.errorFile = logs.path() + "/errors";
    c.arrange(scene);
    scene.finishSetting();
    const Snapshot before = snapshot(scene.scratch.path());
    const ChildResult result = scene.start();
    ASSERT_TRUE(result.setupFailure.empty()) << result.setupFailure;
    expectReport(result, c.message, c.address);
    EXPECT_EQ(snapshot(scene.scratch.path()), before);

    std::string note = c.note;
    for (auto open = note.find('{'); open != std::string::npos; open = note.find('{')) {
      const auto close = note.find('}', open);
      note.replace(open, close - open + 1,
                   programsPath(scene.file(note.substr(open + 1, close - open - 1))));
    }
    std::ifstream in(scene.options.errorFile, std::ios::binary);
    std::ostringstream errors;
    errors << in.rdbuf();
    std::istringstream lines(errors.str());
    std::vector<std::string> notes;
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("corvwait: ")) notes.push_back(line.substr(10));
    }
    ASSERT_EQ(notes.size(), 1u) << "one note, in " << ::testing::PrintToString(errors.str());
    if (note.ends_with(' ') || note.ends_with('(')) {
      EXPECT_TRUE(notes[0].starts_with(note) && notes[0].size() > note.size())
          << "expected " << ::testing::PrintToString(note) << " and a reason to begin "
          << ::testing::PrintToString(notes[0]);
    } else {
      EXPECT_EQ(notes[0], note);
    }
  }
}

TEST(RealFailures, ALockHeldByAnotherProcessLeavesBothBulletinsAlone) {
  runCases({
      {"a run holding the plain bulletin",
       [](Scene& s) {
         s.locks.push_back(std::make_unique<LockHolder>(s.file("PLAIN.TXT")));
         ASSERT_TRUE(s.locks.back()->held());
       },
       "Permission denied", "3000:0020"},
      {"a board reading the plain bulletin",
       [](Scene& s) {
         s.locks.push_back(std::make_unique<LockHolder>(s.file("PLAIN.TXT"), false));
         ASSERT_TRUE(s.locks.back()->held());
       },
       "Permission denied", "3000:0020"},
      {"a board reading the colour bulletin",
       [](Scene& s) {
         s.locks.push_back(std::make_unique<LockHolder>(s.file("COLOUR.TXT"), false));
         ASSERT_TRUE(s.locks.back()->held());
       },
       "Permission denied", "3000:0040"},
      // The run locks 4,294,967,295 bytes from 0, as a board expects: a lock on one byte at 2
      // GiB or more, far past the end of the file, is inside that range up to its last byte.
      {"one byte at 0x90000000 locked elsewhere",
       [](Scene& s) {
         s.locks.push_back(
             std::make_unique<LockHolder>(s.file("PLAIN.TXT"), true, ByteRange{0x9000'0000, 1}));
         ASSERT_TRUE(s.locks.back()->held());
       },
       "Permission denied", "3000:0020"},
      {"the last byte of the range, 0xFFFFFFFE, locked elsewhere",
       [](Scene& s) {
         s.locks.push_back(
             std::make_unique<LockHolder>(s.file("PLAIN.TXT"), true, ByteRange{0xFFFF'FFFE, 1}));
         ASSERT_TRUE(s.locks.back()->held());
       },
       "Permission denied", "3000:0020"},
  });
}

TEST(RealFailures, TooManyFilesAtEachOpen) {
#ifdef CORVWAIT_SANITIZED
  GTEST_SKIP() << "the sanitizers check memory through a pipe, which a full table refuses";
#endif
  // Descriptors 0 to 2 are open; the configuration takes 3 and gives it back, then the index
  // takes 3, the message file 4, the plain bulletin 5 and the colour bulletin 6. (The loader
  // needs a descriptor of its own to start the program, so the configuration always has one.)
  runCases(
      {
          {"none for the message file", [](Scene& s) { s.options.openFileLimit = 4; },
           "Too many files", "2000:0020"},
          {"none for the missing message file, which is not created",
           [](Scene& s) {
             s.options.openFileLimit = 4;
             removeFile(s, "CORV.DAT");
           },
           "Too many files", "2000:0020"},
          {"none for the plain bulletin", [](Scene& s) { s.options.openFileLimit = 5; },
           "Too many files", "3000:0010"},
          {"none for the colour bulletin", [](Scene& s) { s.options.openFileLimit = 6; },
           "Too many files", "3000:0030"},
      },
      // A process limit, not a cause on disk: the dry run opens fewer files than the run.
      DryRunToo::kNo);
}

TEST(RealFailures, ReadOnlyFilesAndFoldersForAnUnprivilegedRun) {
  if (const std::string& problem = unprivilegedRunProblem(); !problem.empty()) {
    GTEST_SKIP() << problem;
  }
  namespace fs = std::filesystem;
  // Run as root, the tests hand the folder to the user the run becomes, as a sysop makes the
  // board's account own its door: a folder or configuration that every account may write is
  // one the run no longer trusts. The case's own file or folder is made read-only last, once
  // the configuration is written.
  const auto unprivileged = [](Scene& s, const std::string& readOnly, fs::perms mode) {
    s.options.unprivileged = true;
    s.lastly.push_back([&s, readOnly, mode] {
      if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        giveToAccount(s.scratch.path(), nobody ? nobody->pw_uid : 65534,
                      nobody ? nobody->pw_gid : 65534);
      }
      fs::permissions(readOnly.empty() ? s.scratch.path() : s.file(readOnly), mode);
    });
  };
  runCases({
      {"a read-only index", [&](Scene& s) { unprivileged(s, "CORV.INX", kReadOnly); },
       "Path/File access error", "2000:0010"},
      {"a read-only plain bulletin", [&](Scene& s) { unprivileged(s, "PLAIN.TXT", kReadOnly); },
       "Path/File access error", "3000:0010"},
      {"a colour bulletin to be made in a read-only folder",
       [&](Scene& s) {
         s.scratch.makeFolder("shown");
         s.configuration[5] = "shown/COLOUR.TXT";
         unprivileged(s, "shown", kReadOnly | kSearch);
       },
       "Path/File access error", "3000:0030"},
      {"a missing message file in a read-only current folder",
       [&](Scene& s) {
         removeFile(s, "CORV.DAT");
         unprivileged(s, "", kReadOnly | kSearch);
       },
       "Path/File access error", "2000:0020"},
      {"an unreadable configuration",
       [&](Scene& s) { unprivileged(s, "CORVWAIT.CFG", fs::perms::owner_write); },
       "Path/File access error", "1000:0020"},
  });
}

/// Bulletins of 200 callers, long enough for many 512-byte blocks.
struct LargeScene : Scene {
  LargeScene() {
    std::vector<IndexEntry> index;
    for (int i = 0; i < 200; ++i) index.push_back({.logonName = "Caller " + std::to_string(i)});
    scratch.write("CORV.INX", indexBytes(index));
  }
};

TEST(RealFailures, AFullMediumStopsTheBulletinsAtWhatItTook) {
  LargeScene whole;
  ASSERT_EQ(whole.run().exitStatus, 0);
  const std::string plain = whole.scratch.read("PLAIN.TXT");
  const std::string colour = whole.scratch.read("COLOUR.TXT");
  ASSERT_GT(plain.size(), 3000u);

  constexpr long kRoom = 1500;
  LargeScene full;
  full.options.fileSizeLimit = kRoom;
  const ChildResult result = full.run();
  EXPECT_FALSE(result.timedOut);
  ASSERT_EQ(result.exitStatus, 255);
  // The colour lines are the longer ones, so the colour bulletin fills the medium first; the
  // plain one is then written out as far as it had come, and both are beginnings of the whole.
  expectReport(result, "Disk full", "3000:0070");
  const std::string plainLeft = full.scratch.read("PLAIN.TXT");
  EXPECT_EQ(full.scratch.read("COLOUR.TXT"), colour.substr(0, kRoom));
  EXPECT_LE(plainLeft.size(), static_cast<std::size_t>(kRoom));
  EXPECT_FALSE(plainLeft.empty());
  EXPECT_EQ(plainLeft, plain.substr(0, plainLeft.size()));
  EXPECT_EQ(full.scratch.read("CORV.INX"), whole.scratch.read("CORV.INX"));
}

TEST(RealFailures, MemoryRunningOutDuringTheScan) {
#ifdef CORVWAIT_SANITIZED
  GTEST_SKIP() << "the address sanitizer reserves more memory than any data limit allows";
#else
  // 60,000 different callers need a tally of well over 6 MiB, while the program starts in a
  // small part of that.
  Scene scene;
  const std::string record = indexBytes({{.logonName = "Caller 000000"}});
  std::string index;
  index.reserve(record.size() * 60000);
  for (int i = 0; i < 60000; ++i) {
    std::string numbered = record;
    const std::string digits = std::to_string(i);
    numbered.replace(29 + 13 - digits.size(), digits.size(), digits);
    index += numbered;
  }
  scene.scratch.write("CORV.INX", index);
  scene.options.dataLimit = 6L << 20;
  const Snapshot before = [&] {
    scene.scratch.write("CORVWAIT.CFG", configurationBytes(scene.configuration));
    return snapshot(scene.scratch.path());
  }();
  const ChildResult result = scene.run();
  EXPECT_EQ(result.exitStatus, 255) << outputTail(result.output, 300);
  EXPECT_TRUE(std::regex_search(
      result.output,
      std::regex("\r\nOut of memory in module CORVWAIT at address 2000:00[0-9A-F]{2}\r\n$")))
      << outputTail(result.output, 300);
  EXPECT_EQ(snapshot(scene.scratch.path()), before) << "the bulletins keep their old text";
#endif
}

// --- What whoever may write near the bulletins can put in their place ----------------------

/// The path that the program reports for a file of the scene: its folder as the system names
/// it, links in the temporary folder's own path resolved.
std::string reportedPath(const Scene& scene, const std::string& name) {
  return std::filesystem::canonical(scene.scratch.path()).string() + "/" + name;
}

TEST(RealFailures, ALinkOfAnotherUserIsNotFollowed) {
  if (!runningAsRoot()) GTEST_SKIP() << "only root can give a link to another user";
  for (const char* name : {"PLAIN.TXT", "COLOUR.TXT"}) {
    SCOPED_TRACE(name);
    Scene scene;
    ScratchFolder logs;
    scene.options.errorFile = logs.path() + "/errors";
    scene.scratch.write("SHADOW", "a file that only root may write\n");
    removeFile(scene, name);
    if (!plantLinkOfNobody("SHADOW", scene.file(name))) GTEST_SKIP() << "no lchown here";
    scene.scratch.write("CORVWAIT.CFG", configurationBytes(scene.configuration));
    const Snapshot before = snapshot(scene.scratch.path());

    const ChildResult result = scene.run();
    expectReport(result, "Path/File access error",
                 std::string(name) == "PLAIN.TXT" ? "3000:0010" : "3000:0030");
    EXPECT_EQ(snapshot(scene.scratch.path()), before) << "the link's target above all";
    EXPECT_EQ(logs.read("errors"),
              "corvwait: " + reportedPath(scene, name) +
                  ": a symbolic link owned by user 65534, not followed (only links of root or "
                  "of the user running corvwait are)\n");
  }
}

TEST(RealFailures, TheSysopsOwnLinksAreFollowedButNeverToMakeAFile) {
  // PLAIN.TXT -> shown/LINK.TXT -> BLT.TXT: a relative target lies beside its link.
  Scene scene;
  ScratchFolder logs;
  scene.options.errorFile = logs.path() + "/errors";
  scene.scratch.makeFolder("shown");
  scene.scratch.write("shown/BLT.TXT", kOldPlain);
  removeFile(scene, "PLAIN.TXT");
  std::filesystem::create_symlink("shown/LINK.TXT", scene.file("PLAIN.TXT"));
  std::filesystem::create_symlink("BLT.TXT", scene.file("shown/LINK.TXT"));
  const ChildResult result = scene.run();
  ASSERT_EQ(result.exitStatus, 0) << outputTail(result.output, 200);
  EXPECT_NE(scene.scratch.read("shown/BLT.TXT").find("Ann Able"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_symlink(scene.file("PLAIN.TXT")));
  EXPECT_EQ(logs.read("errors"), "") << "a normal run writes nothing to standard error";

  // The same links with nothing at their end: the run creates nothing, there or anywhere.
  removeFile(scene, "shown/BLT.TXT");
  scene.scratch.write("COLOUR.TXT", kOldColour);
  const Snapshot before = snapshot(scene.scratch.path());
  expectReport(scene.run(), "File not found", "3000:0010");
  EXPECT_EQ(snapshot(scene.scratch.path()), before);
}

TEST(RealFailures, DevicesAreRefusedBeforeAnyBulletinIsCut) {
  // Opening a modem line or a tape drive does things of its own, so none is opened; a FIFO
  // that a program reads would take the text. Each in place of either bulletin leaves the
  // other with last night's text.
  const struct {
    const char* why;
    std::function<std::string(Scene&)> place;  // Puts the thing in place; returns its path.
    std::string message;
  } specials[] = {
      {"the null device", [](Scene&) { return std::string("/dev/null"); }, "Device unavailable"},
      {"standard output, a pipe", [](Scene&) { return std::string("/dev/stdout"); },
       "Device unavailable"},
      {"a FIFO that a program reads",
       [](Scene& s) {
         makePipe(s.file("BLT.FIFO"));
         return std::string("BLT.FIFO");
       },
       "Device unavailable"},
      {"a socket",
       [](Scene& s) {
         return makeSocket(s.file("BLT.SOCK")) ? std::string("BLT.SOCK") : std::string();
       },
       "Device unavailable"},
      {"a folder",
       [](Scene& s) {
         s.scratch.makeFolder("BLT.DIR");
         return std::string("BLT.DIR");
       },
       "Path/File access error"},
  };
  for (const auto& special : specials) {
    for (const bool colour : {false, true}) {
      SCOPED_TRACE(std::string(special.why) +
                   (colour ? " as the colour bulletin" : " as the plain one"));
      Scene scene;
      const std::string path = special.place(scene);
      if (path.empty()) continue;  // The folder's path is too long for a socket.
      scene.configuration[colour ? 5 : 4] = path;
      std::unique_ptr<FifoReader> reader;
      if (path == "BLT.FIFO") reader = std::make_unique<FifoReader>(scene.file(path));
      scene.scratch.write("CORVWAIT.CFG", configurationBytes(scene.configuration));
      const Snapshot before = snapshot(scene.scratch.path());
      expectReport(scene.run(), special.message, colour ? "3000:0030" : "3000:0010");
      EXPECT_EQ(snapshot(scene.scratch.path()), before);
      if (reader) {
        EXPECT_FALSE(reader->writerCame()) << "the FIFO was opened";
      }
    }
  }
}

TEST(RealFailures, ReadOnlyFilesAreRefusedEvenToRoot) {
  // Root may write any file, but a file with no write bit at all is read-only as on DOS, where
  // the sysop who made it so meant it.
  const auto readOnly = [](const std::string& name) {
    return [name](Scene& s) { std::filesystem::permissions(s.file(name), kReadOnly); };
  };
  runCases({
      {"a read-only plain bulletin", readOnly("PLAIN.TXT"), "Path/File access error", "3000:0010"},
      {"a read-only colour bulletin", readOnly("COLOUR.TXT"), "Path/File access error",
       "3000:0030"},
      {"a read-only index", readOnly("CORV.INX"), "Path/File access error", "2000:0010"},
      {"a read-only message file", readOnly("CORV.DAT"), "Path/File access error", "2000:0020"},
  });
  if (!runningAsRoot()) return;
  // One write bit, for anyone at all, is enough for root.
  Scene scene;
  std::filesystem::permissions(scene.file("PLAIN.TXT"), std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::group_write);
  ASSERT_EQ(scene.run().exitStatus, 0);
  EXPECT_NE(scene.scratch.read("PLAIN.TXT").find("Ann Able"), std::string::npos);
}

TEST(RealFailures, ABulletinNamedAfterTheRunsOwnLogLeavesTheLogAlone) {
  // corvwait CORVWAIT.CFG >>run.log (or 2>>run.log) with a bulletin named /dev/stdout or
  // /dev/stderr: the stream that is the bulletin is pointed at the null device before the run
  // writes anything, so the log keeps last night's lines and takes nothing, not even the
  // report; the bulletin, /dev/stdout now leading to the null device, is refused as a device.
  const std::string kLastNight = "last night's run\r\n";
  const struct {
    const char* path;
    bool colour;
    bool errorLog;
  } cases[] = {
      {"/dev/stdout", false, false}, {"/dev/stdout", true, false}, {"/dev/stderr", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) +
                 (c.colour ? " as the colour bulletin" : " as the plain one"));
    Scene scene;
    ScratchFolder logs;
    logs.write("run.log", kLastNight);
    (c.errorLog ? scene.options.errorFile : scene.options.outputFile) = logs.path() + "/run.log";
    scene.configuration[c.colour ? 5 : 4] = c.path;
    scene.scratch.write("CORVWAIT.CFG", configurationBytes(scene.configuration));
    const Snapshot before = snapshot(scene.scratch.path());
    ChildResult result = scene.run();
    EXPECT_EQ(logs.read("run.log"), kLastNight);
    EXPECT_EQ(result.exitStatus, 255);
    if (c.errorLog) expectReport(result, "Device unavailable", "3000:0010");
    EXPECT_EQ(snapshot(scene.scratch.path()), before);
  }
}

TEST(RealFailures, AStandardStreamThatIsAFileOfTheRunGoesToTheNullDevice) {
  // >>CORV.INX, 2>>CORV.DAT, >>CORVWAIT.CFG: the run's text would go into its own files.
  const struct {
    const char* file;
    bool errors;
    int status;
  } cases[] = {{"CORV.INX", false, 0},
               {"CORV.DAT", true, 0},
               {"CORVWAIT.CFG", false, 0},
               {"CORVWAIT.CFG", true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.errors ? "standard error" : "standard output") + " is " + c.file);
    Scene scene;
    // A byte-order mark gives the run a note to write on standard error.
    if (c.errors) scene.configuration[0] = "\xEF\xBB\xBF" + scene.configuration[0];
    scene.finishSetting();
    (c.errors ? scene.options.errorFile : scene.options.outputFile) = scene.file(c.file);
    Snapshot expected = snapshot(scene.scratch.path());
    const ChildResult result = scene.start();
    EXPECT_EQ(result.exitStatus, c.status);
    Snapshot after = snapshot(scene.scratch.path());
    EXPECT_EQ(after[c.file], expected[c.file]) << "the run wrote into " << c.file;
  }
}

}  // namespace
}  // namespace corvwait::testing
