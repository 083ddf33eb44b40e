// The wrapper that cron or a board's event runs, end to end around the built corvwait: it runs
// in the door's folder only, logs each try with its date, retries while another process holds
// a bulletin's lock, and exits with corvwait's status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/file_locks.h"
#include "support/message_base_builder.h"
#include "support/other_account.h"
#include "support/scratch.h"

namespace corvwait::testing {
namespace {

/// A door's folder with one waiting message, and a second folder for the log.
struct Door {
  ScratchFolder scratch;
  ScratchFolder logs;

  Door() {
    scratch.write("CORV.INX", indexBytes({{.logonName = "Ann"}}));
    scratch.write("CORV.DAT", messageBytes({{.board = "MAIN"}}));
    scratch.write("CORVWAIT.CFG", configurationBytes({"Main", "", "", "", "PLAIN.TXT", "NONE"}));
  }

  std::string log() const { return logs.path() + "/nightly.log"; }

  /// The wrapper's command for the folder, its standard error into the logs' folder.
  std::string command(const std::string& folder, const std::string& options) const {
    return "CORVWAIT=" + shellQuoted(corvwaitBinary()) + " sh " +
           shellQuoted(std::string(CORVWAIT_SOURCE_DIR) + "/scheduling/corvwait-nightly") +
           " --log " + shellQuoted(log()) + " " + options + " " + shellQuoted(folder) + " 2>" +
           shellQuoted(logs.path() + "/stderr") + " </dev/null >/dev/null";
  }

  int run(const std::string& folder, const std::string& options) const {
    const int status = std::system(command(folder, options).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  /// How many tries the log shows.
  int tries() const {
    if (!logs.exists("nightly.log")) return 0;
    const std::string text = logs.read("nightly.log");
    int count = 0;
    for (auto at = text.find("corvwait-nightly: run "); at != std::string::npos;
         at = text.find("corvwait-nightly: run ", at + 1)) {
      ++count;
    }
    return count;
  }
};

bool hasDatedLine(const std::string& log, const std::string& text) {
  // "== YYYY-MM-DD HH:MM:SS corvwait-nightly: " before the text.
  for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
    const auto start = log.rfind('\n', at);
    const std::string line = log.substr(start == std::string::npos ? 0 : start + 1,
                                        at - (start == std::string::npos ? 0 : start + 1));
    if (line.size() == 41 && line.starts_with("== ") && line[7] == '-' && line[13] == ' ' &&
        line.ends_with(" corvwait-nightly: ")) {
      return true;
    }
  }
  return false;
}

/// The log's lines; each is a dated line of the wrapper or a note of corvwait's, LF ended.
std::vector<std::string> logLines(const std::string& log) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (auto end = log.find('\n'); end != std::string::npos; end = log.find('\n', start)) {
    lines.push_back(log.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(start, log.size()) << "the log ends with a line feed";
  return lines;
}

/// How many of the lines are the wrapper's dated ones.
int datedLines(const std::vector<std::string>& lines) {
  int dated = 0;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    if (line.starts_with("== ")) {
      EXPECT_EQ(line.substr(22, 19), " corvwait-nightly: ") << line;
      ++dated;
    } else {
      EXPECT_TRUE(line.starts_with("corvwait: ")) << "only corvwait's notes besides: " << line;
    }
  }
  return dated;
}

TEST(Nightly, ARunInTheDoorsFolderIsOneDatedLineWithTheSummary) {
  Door door;
  EXPECT_EQ(door.run(door.scratch.path(), "--pause 0"), 0);
  const std::string log = door.logs.read("nightly.log");
  const std::size_t size = door.scratch.read("PLAIN.TXT").size();
  EXPECT_TRUE(hasDatedLine(log, "run 1 of 5 in " + door.scratch.path() +
                                    ": exit status 0: Main: 1 message waiting for 1 caller; "
                                    "wrote " +
                                    door.scratch.path() + "/PLAIN.TXT (" + std::to_string(size) +
                                    " bytes)\n"))
      << log;
  EXPECT_EQ(logLines(log).size(), 1U) << log;
  EXPECT_NE(door.scratch.read("PLAIN.TXT").find("Ann"), std::string::npos);
  EXPECT_EQ(door.logs.read("stderr"), "") << "a good night is silent";
}

TEST(Nightly, ALockReleasedDuringThePauseMakesASilentNight) {
  Door door;
  door.scratch.write("PLAIN.TXT", "last night\r\n");
  auto lock = std::make_unique<LockHolder>(door.scratch.path() + "/PLAIN.TXT");
  ASSERT_TRUE(lock->held());
  // The pause is a stand-in for sleep that says when it has begun and ends when told to, so
  // that the lock goes during the first pause whatever the machine's speed.
  door.logs.makeFolder("bin");
  const std::string paused = door.logs.path() + "/paused";
  door.logs.write("bin/sleep", "#!/bin/sh\n: >" + shellQuoted(paused) + "\nwhile [ -e " +
                                   shellQuoted(paused) + " ]; do /bin/sleep 0.01; done\n");
  chmod((door.logs.path() + "/bin/sleep").c_str(), 0755);
  const std::string command = "PATH=" + shellQuoted(door.logs.path() + "/bin") + ":\"$PATH\" " +
                              door.command(door.scratch.path(), "--tries 2 --pause 60");
  // Started through popen, which executes the shell at once: a forked copy of this process
  // would keep the lock holder's pipe open, and the lock could not be given back.
  FILE* wrapper = popen(command.c_str(), "r");
  ASSERT_NE(wrapper, nullptr);
  for (int i = 0; i < kHangSeconds * 100 && !door.logs.exists("paused"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(door.logs.exists("paused"));
  EXPECT_EQ(door.tries(), 1);
  lock.reset();
  std::filesystem::remove(paused);
  const int status = pclose(wrapper);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(door.logs.read("stderr"), "") << "a good night is silent, however many tries";
  const std::string log = door.logs.read("nightly.log");
  EXPECT_EQ(datedLines(logLines(log)), 2) << log;
  EXPECT_TRUE(hasDatedLine(log, "run 1 of 2 in " + door.scratch.path() +
                                    ": exit status 255: Permission denied in module CORVWAIT at "
                                    "address 3000:0020; a bulletin is locked by another process, "
                                    "trying again in 60 s\n"))
      << log;
  EXPECT_TRUE(hasDatedLine(log, "run 2 of 2 in " + door.scratch.path() +
                                    ": exit status 0: Main: 1 message waiting for 1 caller; "))
      << log;
  EXPECT_NE(door.scratch.read("PLAIN.TXT").find("Ann"), std::string::npos);
}

TEST(Nightly, ALockNeverReleasedTellsTheReasonOnStandardError) {
  Door door;
  door.scratch.write("PLAIN.TXT", "last night\r\n");
  LockHolder lock(door.scratch.path() + "/PLAIN.TXT");
  ASSERT_TRUE(lock.held());
  EXPECT_EQ(door.run(door.scratch.path(), "--tries 2 --pause 0"), 255);
  EXPECT_EQ(door.tries(), 2);
  EXPECT_EQ(door.scratch.read("PLAIN.TXT"), "last night\r\n");
  const std::string errors = door.logs.read("stderr");
  EXPECT_NE(errors.find("corvwait ended with status 255"), std::string::npos) << errors;
  EXPECT_NE(errors.find("Permission denied in module CORVWAIT at address 3000:0020"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("locked by process " + std::to_string(lock.pid())), std::string::npos)
      << errors;
  EXPECT_NE(errors.find("the log is " + door.log()), std::string::npos) << errors;
  EXPECT_EQ(datedLines(logLines(door.logs.read("nightly.log"))), 2);
}

TEST(Nightly, TheWrongFolderRunsNothing) {
  Door door;
  door.scratch.makeFolder("empty");
  const std::string empty = door.scratch.path() + "/empty";
  EXPECT_EQ(door.run(empty, ""), 2);
  EXPECT_TRUE(door.scratch.list() ==
              (std::vector<std::string>{"CORV.DAT", "CORV.INX", "CORVWAIT.CFG", "empty"}));
  EXPECT_FALSE(door.scratch.exists("empty/CORV.INX")) << "no message base made there";
  EXPECT_NE(door.logs.read("stderr").find("no CORV.INX in " + empty), std::string::npos);
  EXPECT_EQ(door.run(door.scratch.path() + "/missing", ""), 2);
  EXPECT_NE(door.logs.read("stderr").find("cannot change to the door's folder"), std::string::npos);
  EXPECT_EQ(door.tries(), 0);
}

/// The wrapper's standard error and exit status for a command line run from `where`, with
/// `environment` ("NAME=value ...", quoted as the shell needs) before it.
struct WrapperResult {
  int status = -1;
  std::string errors;
};

WrapperResult runWrapper(const ScratchFolder& where, const std::string& environment,
                         const std::string& arguments,
                         const std::string& script = std::string(CORVWAIT_SOURCE_DIR) +
                                                     "/scheduling/corvwait-nightly") {
  const std::string errors = where.path() + "/wrapper-stderr";
  const std::string command = "cd " + shellQuoted(where.path()) + " && " + environment + " sh " +
                              shellQuoted(script) + " " + arguments + " 2>" + shellQuoted(errors) +
                              " </dev/null >/dev/null";
  const int status = std::system(command.c_str());
  WrapperResult result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.errors = where.read("wrapper-stderr");
  std::filesystem::remove(errors);
  return result;
}

TEST(Nightly, CommandLinesAndFoldersThatRunNothing) {
  // Each is refused with status 2 before corvwait runs: no try in the log, no bulletin.
  struct Case {
    const char* why;
    std::string environment;  // Besides CORVWAIT, which names the built program.
    std::string arguments;    // After --log; the door's folder is "door" in the scratch folder.
    std::string error;        // What standard error says.
  };
  const std::string program = "CORVWAIT=" + shellQuoted(corvwaitBinary());
  for (const Case& c : std::vector<Case>{
           {"tries past any bound", program, "--tries 99999999999999999999 door", "--tries"},
           {"no tries", program, "--tries 0 door", "--tries"},
           {"a negative pause", program, "--pause -5 door", "--pause"},
           {"a pause that is no number", program, "--pause abc door", "--pause"},
           {"a pause of two points", program, "--pause 1.2.3 door", "--pause"},
           {"an unknown option", program, "--quiet door", "unknown option --quiet"},
           {"a configuration named --help", program, "door --help", "may not start with -"},
           {"a configuration named --version", program, "door ' --version'",
            "may not start with -"},
           {"no corvwait there", "CORVWAIT=/nonexistent/corvwait", "door", "no corvwait"},
           {"a corvwait that cannot be run", "CORVWAIT=\"$PWD/door/CORVWAIT.CFG\"", "door",
            "no corvwait"},
           {"a base file name with a line feed after it", program, "linefeed", "no CORV.INX in"},
           {"a log that is a device", program, "door", "/dev/full"},
       }) {
    SCOPED_TRACE(c.why);
    Door door;
    door.scratch.makeFolder("door");
    for (const char* name : {"CORV.INX", "CORV.DAT", "CORVWAIT.CFG"}) {
      door.scratch.write(std::string("door/") + name, door.scratch.read(name));
    }
    door.scratch.makeFolder("linefeed");
    door.scratch.write("linefeed/CORV.INX\n", door.scratch.read("CORV.INX"));
    door.scratch.write("linefeed/CORV.DAT", door.scratch.read("CORV.DAT"));
    const std::string log = std::string(c.error) == "/dev/full" ? "/dev/full" : door.log();
    const WrapperResult result =
        runWrapper(door.scratch, c.environment, "--log " + shellQuoted(log) + " " + c.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.errors.find(c.error), std::string::npos) << result.errors;
    EXPECT_EQ(result.errors.find('\r'), std::string::npos);
    EXPECT_EQ(door.tries(), 0);
    EXPECT_FALSE(door.scratch.exists("door/PLAIN.TXT"));
  }
}

TEST(Nightly, ADoorFolderWhoseNameStartsWithADash) {
  Door door;
  door.scratch.makeFolder("-door");
  for (const char* name : {"CORV.INX", "CORV.DAT", "CORVWAIT.CFG"}) {
    door.scratch.write(std::string("-door/") + name, door.scratch.read(name));
  }
  const WrapperResult result = runWrapper(door.scratch, "CORVWAIT=" + shellQuoted(corvwaitBinary()),
                                          "--log " + shellQuoted(door.log()) + " -- -door");
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_NE(door.scratch.read("-door/PLAIN.TXT").find("Ann"), std::string::npos);
}

TEST(Nightly, ALogThatCannotBeWrittenIsAFailure) {
  Door door;
  door.scratch.makeFolder("a-folder");
  for (const std::string& log :
       {door.scratch.path() + "/a-folder", door.scratch.path() + "/missing/nightly.log"}) {
    SCOPED_TRACE(log);
    const WrapperResult result =
        runWrapper(door.scratch, "CORVWAIT=" + shellQuoted(corvwaitBinary()),
                   "--log " + shellQuoted(log) + " .");
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.errors.find("log"), std::string::npos) << result.errors;
    EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
    EXPECT_FALSE(door.scratch.exists("PLAIN.TXT")) << "corvwait is not run without its log";
  }
}

// --- The wrapper run as root on folders of other accounts ----------------------------------

constexpr uid_t kNobody = 65534;
/// A uid that no account has, so that tests running side by side never touch the account
/// database.
constexpr uid_t kNoAccount = 2999999;

std::string commandOutput(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char chunk[256];
  while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe))
    output.append(chunk, got);
  pclose(pipe);
  return output;
}

uid_t ownerOf(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 ? status.st_uid : static_cast<uid_t>(-1);
}

void changeOwner(const std::string& path, uid_t uid, gid_t gid) {
  ASSERT_EQ(lchown(path.c_str(), uid, gid), 0) << path;
}

/// A scratch folder that other accounts can enter, holding a copy of the wrapper and of
/// corvwait that they can run, and a door's folder "door" with its message base.
class SharedDoor {
 public:
  SharedDoor() {
    chmod(scratch.path().c_str(), 0755);
    scratch.makeFolder("bin");
    chmod((scratch.path() + "/bin").c_str(), 0755);
    std::filesystem::copy_file(std::string(CORVWAIT_SOURCE_DIR) + "/scheduling/corvwait-nightly",
                               script());
    std::filesystem::copy_file(corvwaitBinary(), program());
    chmod(script().c_str(), 0755);
    chmod(program().c_str(), 0755);
    scratch.makeFolder("door");
    chmod(door().c_str(), 0755);
    scratch.write("door/CORV.INX", indexBytes({{.logonName = "Ann"}}));
    scratch.write("door/CORV.DAT", messageBytes({{.board = "MAIN"}}));
    scratch.write("door/CORVWAIT.CFG",
                  configurationBytes({"Main", "", "", "", "PLAIN.TXT", "NONE"}));
  }

  /// Why the set-up cannot be made here, or nothing.
  static std::string whyNot() {
    if (geteuid() != 0) return "runs as root only";
    if (commandOutput("command -v setpriv").empty()) return "needs setpriv";
    if (commandOutput("getent passwd " + std::to_string(kNobody)).empty()) {
      return "needs the account nobody (uid 65534)";
    }
    if (!commandOutput("getent passwd " + std::to_string(kNoAccount)).empty()) {
      return "needs uid " + std::to_string(kNoAccount) + " to have no account";
    }
    return {};
  }

  /// Gives the door's folder and everything in it to uid (group root, as the wrapper must
  /// not take it).
  void giveDoorTo(uid_t uid) const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(door())) {
      changeOwner(entry.path(), uid, 0);
    }
    changeOwner(door(), uid, 0);
  }

  /// Whether uid can reach and run the copies (a temporary folder inside a private one
  /// cannot be entered).
  bool reachableBy(uid_t uid) const {
    const std::string id = std::to_string(uid);
    return std::system(("setpriv --reuid=" + id + " --regid=" + id + " --clear-groups test -x " +
                        shellQuoted(program()) + " 2>/dev/null")
                           .c_str()) == 0;
  }

  WrapperResult run(const std::string& arguments, const std::string& environment = "") const {
    return runWrapper(scratch, environment, arguments, script());
  }

  std::string door() const { return scratch.path() + "/door"; }
  std::string script() const { return scratch.path() + "/bin/corvwait-nightly"; }
  std::string program() const { return scratch.path() + "/bin/corvwait"; }

  ScratchFolder scratch;
};

#define SKIP_UNLESS_SHARED_DOOR_CAN_BE_MADE()     \
  do {                                            \
    const std::string why = SharedDoor::whyNot(); \
    if (!why.empty()) GTEST_SKIP() << why;        \
  } while (false)

TEST(NightlyAsRoot, RunsCorvwaitAndWritesTheLogAsTheFoldersOwner) {
  SKIP_UNLESS_SHARED_DOOR_CAN_BE_MADE();
  SharedDoor shared;
  shared.giveDoorTo(kNobody);
  if (!shared.reachableBy(kNobody)) GTEST_SKIP() << "nobody cannot reach the temporary folder";
  const WrapperResult result = shared.run("--pause 0 door");
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(ownerOf(shared.door() + "/corvwait.log"), kNobody);
  EXPECT_EQ(ownerOf(shared.door() + "/PLAIN.TXT"), kNobody);
  EXPECT_NE(shared.scratch.read("door/PLAIN.TXT").find("Ann"), std::string::npos);

  // The groups are the account's own from the account database, not the folder's (root)
  // and not root's: a stand-in for corvwait says what it runs with.
  shared.scratch.write("bin/show-ids", "#!/bin/sh\necho \"$(id -u) $(id -g) $(id -G)\"\n");
  chmod((shared.scratch.path() + "/bin/show-ids").c_str(), 0755);
  const WrapperResult ids =
      shared.run("door", "CORVWAIT=" + shellQuoted(shared.scratch.path() + "/bin/show-ids"));
  EXPECT_EQ(ids.status, 0) << ids.errors;
  std::string expected = commandOutput("echo \"65534 $(id -g nobody) $(id -G nobody)\"");
  EXPECT_NE(shared.scratch.read("door/corvwait.log").find("exit status 0: " + expected),
            std::string::npos)
      << shared.scratch.read("door/corvwait.log");
}

TEST(NightlyAsRoot, TheLogIsNeverOpenedThroughALink) {
  SKIP_UNLESS_SHARED_DOOR_CAN_BE_MADE();
  // Planted by the folder's owner, whether the wrapper runs as that owner or as root.
  for (const uid_t doorOwner : {kNobody, uid_t{0}}) {
    for (const bool dangling : {false, true}) {
      SCOPED_TRACE(std::to_string(doorOwner) + (dangling ? " dangling" : " to root's file"));
      SharedDoor shared;
      shared.scratch.write("root-only", "root's own\n");
      chmod((shared.scratch.path() + "/root-only").c_str(), 0600);
      const std::string target = shared.scratch.path() + (dangling ? "/made" : "/root-only");
      std::filesystem::create_symlink(target, shared.door() + "/corvwait.log");
      shared.giveDoorTo(doorOwner);
      if (doorOwner != 0 && !shared.reachableBy(doorOwner)) {
        GTEST_SKIP() << "nobody cannot reach the temporary folder";
      }
      const WrapperResult result = shared.run("door");
      EXPECT_EQ(result.status, 2);
      EXPECT_NE(result.errors.find("corvwait.log"), std::string::npos) << result.errors;
      EXPECT_EQ(shared.scratch.read("root-only"), "root's own\n");
      EXPECT_FALSE(shared.scratch.exists("made"));
      EXPECT_FALSE(shared.scratch.exists("door/PLAIN.TXT"));
    }
  }
}

TEST(NightlyAsRoot, FoldersAndAccountsThatRunNothing) {
  SKIP_UNLESS_SHARED_DOOR_CAN_BE_MADE();
  struct Case {
    const char* why;
    void (*arrange)(const SharedDoor&);
    std::string log;    // --log, relative to the scratch folder; empty for the default.
    std::string error;  // What standard error says.
    std::string door = "door";
  };
  for (const Case& c : std::vector<Case>{
           {"an owner with no account", [](const SharedDoor& s) { s.giveDoorTo(kNoAccount); }, "",
            "which has no account"},
           {"a folder on the way that another account owns",
            [](const SharedDoor& s) {
              std::filesystem::rename(s.door(), s.scratch.path() + "/theirs");
              s.scratch.makeFolder("door");
              chmod(s.door().c_str(), 0755);
              std::filesystem::rename(s.scratch.path() + "/theirs", s.door() + "/door");
              changeOwner(s.door(), kNobody, kNobody);
            },
            "", "belongs to nobody", "door/door"},
           {"a door folder that a shared group can write",
            [](const SharedDoor& s) {
              changeOwner(s.door(), 0, kNobody);  // nobody's group, not root's alone.
              chmod(s.door().c_str(), 0775);
            },
            "nightly.log", "writable by group or others"},
           {"a door folder that others can write",
            [](const SharedDoor& s) { chmod(s.door().c_str(), 0757); }, "nightly.log",
            "writable by group or others"},
           {"root's log in a folder that others can write",
            [](const SharedDoor& s) {
              s.scratch.makeFolder("open");
              chmod((s.scratch.path() + "/open").c_str(), 01777);
            },
            "open/nightly.log", "writable by group or others"},
           {"a message base of root's in the owner's folder",
            [](const SharedDoor& s) {
              s.giveDoorTo(kNobody);
              changeOwner(s.door() + "/CORV.DAT", 0, 0);
            },
            "", "CORV.DAT belongs to root"},
       }) {
    SCOPED_TRACE(c.why);
    SharedDoor shared;
    c.arrange(shared);
    if (ownerOf(shared.door()) == kNobody && !shared.reachableBy(kNobody)) {
      GTEST_SKIP() << "nobody cannot reach the temporary folder";
    }
    const WrapperResult result =
        shared.run((c.log.empty() ? "" : "--log " + shellQuoted(c.log) + " ") + c.door);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.errors.find(c.error), std::string::npos) << result.errors;
    EXPECT_FALSE(shared.scratch.exists(c.door + "/PLAIN.TXT"));
  }
}

TEST(NightlyAsRoot, AGroupOfTheOwnersAloneMayWriteTheFolder) {
  SKIP_UNLESS_SHARED_DOOR_CAN_BE_MADE();
  // Root's group, as a user-private group, where no other account has it or is in it.
  if (!commandOutput("getent passwd | awk -F: '$4 == 0 && $3 != 0'").empty() ||
      commandOutput("getent group 0").find(":0:\n") == std::string::npos) {
    GTEST_SKIP() << "root's group is shared with other accounts here";
  }
  SharedDoor shared;
  chmod(shared.door().c_str(), 0775);
  const WrapperResult result = shared.run("--log nightly.log door");
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_NE(shared.scratch.read("door/PLAIN.TXT").find("Ann"), std::string::npos);
}

}  // namespace
}  // namespace corvwait::testing
