/*
 * Lets a test that runs as root act under a numeric id that no account has. The two problem
 * functions tell whether that can work here, so they come before the rest. runAsOtherAccount
 * starts a shell through setpriv, and runCorvwaitAs builds on it, bringing the outputs and the
 * exit status back through files in a scratch folder. Commands are text for /bin/sh, so the paths
 * and arguments put into them go through shellQuoted.
 */
#include "support/other_account.h"

#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/scratch.h"

extern char** environ;

namespace corvwait::testing {
namespace {

bool setprivFound() {
  for (const char* folder : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
    if (access((std::string(folder) + "/setpriv").c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace

std::optional<uid_t> unusedAccountId() {
  // Searched once per process and then kept, so callers get the same id even if accounts change
  // later.
  static const std::optional<uid_t> found = []() -> std::optional<uid_t> {
    for (uid_t id = 47000; id < 48000; ++id) {
      if (getpwuid(id) == nullptr && getgrgid(static_cast<gid_t>(id)) == nullptr) return id;
    }
    return std::nullopt;
  }();
  return found;
}

std::string otherAccountProblem() {
  if (geteuid() != 0) return "only root can make files as another account";
  if (!setprivFound()) return "setpriv is not installed";
  if (!unusedAccountId()) return "no unused user id between 47000 and 47999";
  return std::string();
}

std::string otherAccountRunProblem() {
  static const std::string problem = [] {
    // This check comes first because the id dereferenced below exists only when it passes.
    if (std::string basic = otherAccountProblem(); !basic.empty()) return basic;
    std::string command;
    for (const std::string& word : corvwaitCommand()) command += shellQuoted(word) + " ";
    if (!runAsOtherAccount(*unusedAccountId(), "/", command + "--version >/dev/null 2>&1")) {
      return std::string(
          "another account cannot run the built corvwait here (a folder on its "
          "path is closed to other accounts)");
    }
    return std::string();
  }();
  return problem;
}

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped
      // quote added and the quoting reopened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  return quoted + "'";
}

bool runAsOtherAccount(uid_t id, const std::string& folder, const std::string& command) {
  const std::string ids = std::to_string(id);
  const std::string reuid = "--reuid=" + ids;
  const std::string regid = "--regid=" + ids;
  const std::string script = "cd " + shellQuoted(folder) + " && " + command;
  // The pointers lead into the strings above, which must outlive the spawn; the whole script is
  // one argument to the shell.
  std::vector<const char*> argv = {"setpriv", reuid.c_str(), regid.c_str(),  "--clear-groups", "--",
                                   "/bin/sh", "-c",          script.c_str(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, "setpriv", nullptr, nullptr, const_cast<char* const*>(argv.data()),
                   environ) != 0) {
    return false;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

OtherAccountRun runCorvwaitAs(uid_t id, const std::string& folder,
                              const std::vector<std::string>& arguments) {
  // The outputs land in a folder of the account's own, beside nothing of the run's.
  const ScratchFolder scratch;
  const std::string& outputs = scratch.path();
  // The shell opens the redirections when it already runs as the account, so the account must be
  // able to write here.
  giveToAccount(outputs, id, static_cast<gid_t>(id));
  std::string command;
  for (const std::string& word : corvwaitCommand()) command += shellQuoted(word) + " ";
  for (const std::string& argument : arguments) command += shellQuoted(argument) + " ";
  // The echo runs after a failing corvwait too, so its status still reaches the file; if that file
  // stays empty or absent, exitStatus keeps its -1.
  command += "</dev/null >" + shellQuoted(outputs + "/out") + " 2>" +
             shellQuoted(outputs + "/err") + "; echo $? >" + shellQuoted(outputs + "/status");
  OtherAccountRun run;
  runAsOtherAccount(id, folder, command);
  const auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  };
  const std::string status = read(outputs + "/status");
  if (!status.empty()) run.exitStatus = std::stoi(status);
  run.output = read(outputs + "/out");
  run.errors = read(outputs + "/err");
  return run;
}

void giveToAccount(const std::string& path, uid_t user, gid_t group) {
  namespace fs = std::filesystem;
  if (lchown(path.c_str(), user, group) != 0) throw std::runtime_error("cannot chown " + path);
  // symlink_status keeps a link to a folder from being walked, and the iterator does not descend
  // into linked folders either, so the targets of links keep their owner.
  if (!fs::is_directory(fs::symlink_status(path))) return;
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    if (lchown(entry.path().c_str(), user, group) != 0) {
      throw std::runtime_error("cannot chown " + entry.path().string());
    }
  }
}

}  // namespace corvwait::testing
