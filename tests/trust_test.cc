// The program run as root in a door folder that another account owns, as the nightly job runs
// it: whatever that account puts in the folder, the run touches no file of root's, reads no
// configuration the account could have changed, and says why. The attacking files are made by
// an unused numeric user id through setpriv, so no account is created. Then the same rules
// seen from an ordinary user's side: root's links followed, folders it cannot write, the
// limit of links, and a link swapped in and out while the bulletins are opened.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/failure_report.h"
#include "support/message_base_builder.h"
#include "support/other_account.h"
#include "support/scratch.h"

namespace corvwait::testing {
namespace {

namespace fs = std::filesystem;

const std::string kRootsOwn = "root's own file\n";
const std::string kOldPlain = "last night's plain bulletin\r\n";

/// A door folder owned by the other account, with a message base and last night's plain
/// bulletin; a configuration that root trusts, in a folder of root's; and a root-only file
/// that no run may touch.
struct Door {
  uid_t other = *unusedAccountId();
  ScratchFolder door;
  ScratchFolder trusted;
  ScratchFolder secret;
  ScratchFolder logs;
  std::vector<std::string> configuration{"Main", "", "",   "",  "PLAIN.TXT",
                                         "NONE", "", "23", "1", ""};
  std::vector<std::string> arguments;

  Door() {
    door.write("CORV.INX", indexBytes({{.logonName = "Ann Able"}, {.logonName = "Bob Brown"}}));
    door.write("CORV.DAT", messageBytes({{.board = "Main"}}));
    door.write("PLAIN.TXT", kOldPlain);
    fs::permissions(door.path(), fs::perms(0755));
    giveToAccount(door.path(), other, static_cast<gid_t>(other));
    fs::permissions(trusted.path(), fs::perms(0755));
    secret.write("TARGET", kRootsOwn);
    fs::permissions(secret.path() + "/TARGET", fs::perms(0600));
    fs::permissions(secret.path(), fs::perms(0755));
    arguments = {trusted.path() + "/CORVWAIT.CFG"};
  }

  std::string target() const { return secret.path() + "/TARGET"; }

  /// Does in the door what the other account can do there.
  void asOther(const std::string& command) const {
    ASSERT_TRUE(runAsOtherAccount(other, door.path(), command)) << command;
  }

  /// Runs corvwait as root in the door, standard error to a file of root's.
  ChildResult run(std::string& errors) {
    if (!trusted.exists("CORVWAIT.CFG")) {
      trusted.write("CORVWAIT.CFG", configurationBytes(configuration));
    }
    ChildOptions options{.folder = door.path(), .arguments = arguments};
    options.errorFile = logs.path() + "/errors";
    CorvwaitChild child(options);
    ChildResult result = child.finish();
    errors = logs.exists("errors") ? logs.read("errors") : std::string();
    return result;
  }

  /// The dry run of the same command line, as root in the door.
  ChildResult check() const {
    std::vector<std::string> tail = {"--check"};
    tail.insert(tail.end(), arguments.begin(), arguments.end());
    CorvwaitChild child(ChildOptions{.folder = door.path(), .arguments = tail});
    return child.finish();
  }
};

std::string reachProblem(const Door& door) {
  // The scratch folders lie under the system's temporary folder, which the other account
  // must be able to walk through.
  if (!runAsOtherAccount(door.other, door.door.path(), "true")) {
    return "another account cannot reach a scratch folder here";
  }
  return std::string();
}

struct Attack {
  const char* why;
  std::function<void(Door&)> arrange;
  std::string message;       ///< The report's message, empty for a run that must succeed.
  std::string address;       ///< Its address.
  std::string noteContains;  ///< What standard error must say.
  std::function<void(const Door&)> alsoCheck = [](const Door&) {};
};

TEST(Trust, AnotherAccountCannotSteerARunAsRoot) {
  if (const std::string problem = otherAccountProblem(); !problem.empty()) GTEST_SKIP() << problem;
  const std::vector<Attack> attacks = {
      {"the account rewrote the configuration in its door to name a file of root's",
       [](Door& d) {
         d.configuration[0] = "\nevil::0:0::/root:/bin/sh\n#";
         d.configuration[4] = d.target();
         d.configuration[9] = "N";
         d.door.write("CORVWAIT.CFG", configurationBytes(d.configuration));
         giveToAccount(d.door.path() + "/CORVWAIT.CFG", d.other, static_cast<gid_t>(d.other));
         d.arguments = {"CORVWAIT.CFG"};
       },
       "Path/File access error", "1000:0050", "belongs to user "},
      {"root's configuration in the account's door, which the account can replace",
       [](Door& d) {
         d.configuration[4] = d.target();
         d.door.write("CORVWAIT.CFG", configurationBytes(d.configuration));
         d.arguments = {"CORVWAIT.CFG"};
       },
       "Path/File access error", "1000:0050", "and corvwait runs as root: chown root "},
      {"a configuration that every account may write",
       [](Door& d) {
         d.trusted.write("CORVWAIT.CFG", configurationBytes(d.configuration));
         fs::permissions(d.trusted.path() + "/CORVWAIT.CFG", fs::perms(0666));
       },
       "Path/File access error", "1000:0050", "may be changed by every account: chmod o-w "},
      {"a configuration folder that every account may write",
       [](Door& d) { fs::permissions(d.trusted.path(), fs::perms(0777)); },
       "Path/File access error", "1000:0050", "may be changed by every account"},
      {"the configuration given as the account's link to root's",
       [](Door& d) {
         d.trusted.write("CORVWAIT.CFG", configurationBytes(d.configuration));
         d.asOther("ln -s " + shellQuoted(d.trusted.path() + "/CORVWAIT.CFG") + " CFG.LNK");
         d.arguments = {"CFG.LNK"};
       },
       "Path/File access error", "1000:0050", "belongs to user "},
      {"a folder on the configuration's path is the account's link to a folder of root's",
       [](Door& d) {
         d.trusted.write("CORVWAIT.CFG", configurationBytes(d.configuration));
         d.asOther("ln -s " + shellQuoted(d.trusted.path()) + " SUB");
         d.arguments = {d.door.path() + "/SUB/CORVWAIT.CFG"};
       },
       "Path/File access error", "1000:0050", "belongs to user "},
      {"CORV.DAT is the account's link to a file of root's",
       [](Door& d) { d.asOther("rm CORV.DAT && ln -s " + shellQuoted(d.target()) + " CORV.DAT"); },
       "Path/File access error", "2000:0020", "a symbolic link owned by user "},
      {"CORV.INX leads to a device",
       [](Door& d) {
         fs::remove(d.door.path() + "/CORV.INX");
         fs::create_symlink("/dev/null", d.door.path() + "/CORV.INX");  // root's own link
       },
       "Device unavailable", "2000:0010", "it is a character device"},
      {"a bulletin's folder is the account's link to a folder of root's",
       [](Door& d) {
         d.secret.write("BLT.TXT", kRootsOwn);
         d.asOther("ln -s " + shellQuoted(d.secret.path()) + " OUT");
         d.configuration[4] = "out/blt.txt";
       },
       "Path/File access error", "3000:0010", "a symbolic link owned by user ",
       [](const Door& d) { EXPECT_EQ(d.secret.read("BLT.TXT"), kRootsOwn); }},
      {"a bulletin is the configuration itself",
       [](Door& d) { d.configuration[4] = d.trusted.path() + "/corvwait.cfg"; },
       "File already open", "3000:0010", "the configuration",
       [](const Door& d) {
         EXPECT_EQ(d.trusted.read("CORVWAIT.CFG"), configurationBytes(d.configuration));
       }},
      {"a bulletin is a second name of a file of root's in the account's folder",
       [](Door& d) {
         // Made by root: where the kernel protects hard links the account could not.
         fs::remove(d.door.path() + "/PLAIN.TXT");
         fs::create_hard_link(d.target(), d.door.path() + "/PLAIN.TXT");
       },
       "Path/File access error", "3000:0010", "names (hard links)"},
      {"a link named with terminal controls, which a link of root's leads to",
       [](Door& d) {
         const std::string named = "X\x1b]0;T\x07\x1b[2J\xc2\x9b";
         d.asOther("ln -s " + shellQuoted(d.target()) +
                   " \"$(printf 'X\\033]0;T\\007\\033[2J\\302\\233')\"");
         fs::remove(d.door.path() + "/CORV.DAT");
         fs::create_symlink(named, d.door.path() + "/CORV.DAT");
       },
       "Path/File access error", "2000:0020", "X\\x1B]0;T\\x07\\x1B[2J\\xC2\\x9B: a symbolic link"},
      {"a sticky folder that every account may write, with root's configuration",
       [](Door& d) { fs::permissions(d.trusted.path(), fs::perms(01777)); }, "", "", ""},
  };
  for (const Attack& attack : attacks) {
    SCOPED_TRACE(attack.why);
    Door d;
    if (const std::string problem = reachProblem(d); !problem.empty()) GTEST_SKIP() << problem;
    attack.arrange(d);
    std::string errors;
    const ChildResult result = d.run(errors);
    ASSERT_TRUE(result.setupFailure.empty()) << result.setupFailure;
    if (attack.message.empty()) {
      EXPECT_EQ(result.exitStatus, 0) << result.output << errors;
      EXPECT_NE(d.door.read("PLAIN.TXT"), kOldPlain);
    } else {
      EXPECT_EQ(result.exitStatus, 255);
      EXPECT_TRUE(result.output.ends_with(failureReport(attack.message, attack.address)))
          << ::testing::PrintToString(result.output);
      EXPECT_NE(errors.find(attack.noteContains), std::string::npos) << errors;
      EXPECT_EQ(errors.find('\x1b'), std::string::npos) << "a raw escape on standard error";
      // --check says the same, on a problem line, and changes nothing either.
      const ChildResult check = d.check();
      EXPECT_EQ(check.exitStatus, 2) << check.output;
      EXPECT_NE(check.output.find("\nproblem: " + attack.message +
                                  " in module CORVWAIT at address " + attack.address),
                std::string::npos)
          << check.output;
      EXPECT_EQ(check.output.find('\x1b'), std::string::npos) << "a raw escape in --check";
    }
    EXPECT_EQ(d.secret.read("TARGET"), kRootsOwn);
    attack.alsoCheck(d);
  }
}

/// A door of the other account's, seen by that account running corvwait itself.
struct OwnDoor : Door {
  OtherAccountRun runAsOwner(const std::vector<std::string>& tail) {
    const std::string cfg = door.path() + "/CORVWAIT.CFG";
    door.write("CORVWAIT.CFG", configurationBytes(configuration));
    giveToAccount(cfg, other, static_cast<gid_t>(other));
    std::vector<std::string> all = tail;
    all.push_back("CORVWAIT.CFG");
    return runCorvwaitAs(other, door.path(), all);
  }
};

TEST(Trust, LinksAndFoldersAsAnOrdinaryUser) {
  if (const std::string problem = otherAccountRunProblem(); !problem.empty()) {
    GTEST_SKIP() << problem;
  }
  {
    SCOPED_TRACE("a link of root's is followed");
    OwnDoor d;
    if (const std::string problem = reachProblem(d); !problem.empty()) GTEST_SKIP() << problem;
    d.asOther("printf old > MINE.TXT");
    fs::create_symlink("MINE.TXT", d.door.path() + "/ROOTS.LNK");
    d.configuration[4] = "ROOTS.LNK";
    const OtherAccountRun run = d.runAsOwner({});
    EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
    EXPECT_NE(d.door.read("MINE.TXT").find("Ann Able"), std::string::npos);
  }
  {
    SCOPED_TRACE("a bulletin to be made in a folder the user cannot write");
    OwnDoor d;
    fs::create_directory(d.door.path() + "/RO");  // root's, mode 0755
    fs::permissions(d.door.path() + "/RO", fs::perms(0755));
    d.configuration[5] = "ro/COLOUR.TXT";
    const OtherAccountRun check = d.runAsOwner({"--check"});
    EXPECT_EQ(check.exitStatus, 2) << check.output;
    EXPECT_NE(check.output.find("colour bulletin writable: no\n"), std::string::npos)
        << check.output;
    const OtherAccountRun run = d.runAsOwner({});
    EXPECT_EQ(run.exitStatus, 255);
    EXPECT_NE(run.errors.find("belongs to root (mode 0755) and corvwait runs as user "),
              std::string::npos)
        << run.errors;
  }
  {
    SCOPED_TRACE("a bulletin that root made, which the user cannot write");
    OwnDoor d;
    fs::remove(d.door.path() + "/PLAIN.TXT");
    d.door.write("PLAIN.TXT", kOldPlain);  // root's, mode 0644
    fs::permissions(d.door.path() + "/PLAIN.TXT", fs::perms(0644));
    const OtherAccountRun run = d.runAsOwner({});
    EXPECT_EQ(run.exitStatus, 255);
    EXPECT_TRUE(run.output.ends_with(failureReport("Path/File access error", "3000:0010")));
    EXPECT_NE(run.errors.find("/PLAIN.TXT belongs to root (mode 0644) and corvwait runs as user " +
                              std::to_string(d.other) + ": chown " + std::to_string(d.other) + " "),
              std::string::npos)
        << run.errors;
    EXPECT_NE(run.errors.find(", or run corvwait as root"), std::string::npos) << run.errors;
    EXPECT_EQ(d.door.read("PLAIN.TXT"), kOldPlain);
  }
  for (const int links : {40, 41}) {
    SCOPED_TRACE(std::to_string(links) + " links in a row");
    OwnDoor d;
    std::string command = "printf old > END.TXT && ln -s END.TXT L" + std::to_string(links);
    for (int i = links - 1; i >= 1; --i) {
      command += " && ln -s L" + std::to_string(i + 1) + " L" + std::to_string(i);
    }
    d.asOther(command);
    d.configuration[4] = "L1";
    const OtherAccountRun run = d.runAsOwner({});
    if (links == 40) {
      EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
      EXPECT_NE(d.door.read("END.TXT").find("Ann Able"), std::string::npos);
    } else {
      EXPECT_EQ(run.exitStatus, 255);
      EXPECT_TRUE(run.output.ends_with(failureReport("Too many files", "3000:0010"))) << run.output;
      EXPECT_EQ(d.door.read("END.TXT"), "old");
    }
  }
}

TEST(Trust, ADanglingLinkSwappedInDuringTheOpenNeverMakesAFile) {
  // A second process of the door's owner swaps PLAIN.TXT between a regular file and a link to
  // a name that does not exist, while root's runs open the bulletin. A run may write the
  // file or refuse the link, never create the link's target. Bounded in tries and time; the
  // race can only be missed, never make correct code fail.
  if (const std::string problem = otherAccountProblem(); !problem.empty()) GTEST_SKIP() << problem;
  Door d;
  if (const std::string problem = reachProblem(d); !problem.empty()) GTEST_SKIP() << problem;
  const std::string plain = d.door.path() + "/PLAIN.TXT";
  const std::string dangling = d.secret.path() + "/MADE.TXT";
  fs::create_symlink(dangling, d.door.path() + "/LINK.NEW");
  std::atomic<bool> stop = false;
  // The swapping runs in this process: rename swaps atomically, as the account's would; the
  // links are root's, which the run follows, but never to make a file.
  std::thread swapper([&] {
    const std::string link = d.door.path() + "/LINK.NEW";
    const std::string file = d.door.path() + "/FILE.NEW";
    while (!stop) {
      if (!fs::exists(fs::symlink_status(link))) fs::create_symlink(dangling, link);
      std::rename(link.c_str(), plain.c_str());
      std::FILE* made = std::fopen(file.c_str(), "w");
      if (made != nullptr) std::fclose(made);
      std::rename(file.c_str(), plain.c_str());
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int run = 0; run < 150 && std::chrono::steady_clock::now() < deadline; ++run) {
    std::string errors;
    d.run(errors);
    if (fs::exists(fs::symlink_status(dangling))) break;
  }
  stop = true;
  swapper.join();
  EXPECT_FALSE(fs::exists(fs::symlink_status(dangling))) << "a file was made through a link";
}

}  // namespace
}  // namespace corvwait::testing
