// The wrapper that cron or a board's event runs, end to end around the built corvwait: it runs
// in the door's folder only, logs each try with its date, retries while another process holds
// a bulletin's lock, and exits with corvwait's status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/file_locks.h"
#include "support/message_base_builder.h"
#include "support/scratch.h"

namespace corvwait::testing {
namespace {

std::string quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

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
    return "CORVWAIT=" + quoted(corvwaitBinary()) + " sh " +
           quoted(std::string(CORVWAIT_SOURCE_DIR) + "/scheduling/corvwait-nightly") + " --log " +
           quoted(log()) + " " + options + " " + quoted(folder) + " 2>" +
           quoted(logs.path() + "/stderr") + " </dev/null >/dev/null";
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

TEST(Nightly, ARunInTheDoorsFolderIsLoggedWithItsDate) {
  Door door;
  EXPECT_EQ(door.run(door.scratch.path(), "--pause 0"), 0);
  const std::string log = door.logs.read("nightly.log");
  EXPECT_TRUE(hasDatedLine(log, "run 1 of 5 in " + door.scratch.path())) << log;
  EXPECT_TRUE(hasDatedLine(log, "exit status 0")) << log;
  EXPECT_NE(log.find(" Corvanta Message Waiting Bulletin Generator"), std::string::npos);
  EXPECT_NE(door.scratch.read("PLAIN.TXT").find("Ann"), std::string::npos);
  EXPECT_EQ(door.logs.read("stderr"), "");
}

TEST(Nightly, ALockReleasedMeanwhileIsWaitedFor) {
  Door door;
  door.scratch.write("PLAIN.TXT", "last night\r\n");
  auto lock = std::make_unique<LockHolder>(door.scratch.path() + "/PLAIN.TXT");
  ASSERT_TRUE(lock->held());
  // Tries enough for a hang's deadline, so that however slowly this test looks at the log the
  // wrapper is still trying when the lock goes.
  const std::string command = door.command(door.scratch.path(), "--tries 1200 --pause 0.1");
  // Started through popen, which executes the shell at once: a forked copy of this process
  // would keep the lock holder's pipe open, and the lock could not be given back.
  FILE* wrapper = popen(command.c_str(), "r");
  ASSERT_NE(wrapper, nullptr);
  // Released once the wrapper has met the lock at least once.
  EXPECT_TRUE(waitFor([&] { return door.tries() >= 2; }, kHangSeconds));
  lock.reset();
  const int status = pclose(wrapper);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string log = door.logs.read("nightly.log");
  EXPECT_NE(log.find("Permission denied in module CORVWAIT at address 3000:0020"),
            std::string::npos);
  EXPECT_TRUE(hasDatedLine(log, "exit status 255")) << log;
  EXPECT_TRUE(hasDatedLine(log, "exit status 0")) << log;
  EXPECT_NE(door.scratch.read("PLAIN.TXT").find("Ann"), std::string::npos);
}

TEST(Nightly, ALockNeverReleasedEndsWithCorvwaitsStatusAfterTheLastTry) {
  Door door;
  door.scratch.write("PLAIN.TXT", "last night\r\n");
  LockHolder lock(door.scratch.path() + "/PLAIN.TXT");
  ASSERT_TRUE(lock.held());
  EXPECT_EQ(door.run(door.scratch.path(), "--tries 3 --pause 0"), 255);
  EXPECT_EQ(door.tries(), 3);
  EXPECT_EQ(door.scratch.read("PLAIN.TXT"), "last night\r\n");
  EXPECT_NE(door.logs.read("stderr").find("corvwait ended with status 255"), std::string::npos);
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

}  // namespace
}  // namespace corvwait::testing
