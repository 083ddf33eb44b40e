// End-to-end test support: another account than the one the tests run as, to make the files
// that someone who owns the door's folder could make. It is an unused numeric user and group
// id, no account created, so that tests running side by side never race on the account
// database.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace corvwait::testing {

/// A user id that no account and no group of this system has, or nothing when there is none
/// in the range looked at. The same for every caller.
std::optional<uid_t> unusedAccountId();

/// Why a test cannot plant files as another account here (the tests do not run as root, or
/// setpriv is missing), or empty when it can.
std::string otherAccountProblem();

/// Why corvwait cannot be run as another account here (as otherAccountProblem, or the built
/// program lies in a folder closed to other accounts), or empty when it can.
std::string otherAccountRunProblem();

/// Runs the shell command as user and group id (no supplementary groups) through setpriv, in
/// folder; returns whether it ended with status 0.
bool runAsOtherAccount(uid_t id, const std::string& folder, const std::string& command);

/// How a program run as another account ended.
struct OtherAccountRun {
  int exitStatus = -1;  ///< Its exit status, -1 when it could not be run.
  std::string output;   ///< Its standard output.
  std::string errors;   ///< Its standard error.
};

/// Runs corvwait with these arguments in folder as user and group id (no supplementary
/// groups) through setpriv, standard input from /dev/null.
OtherAccountRun runCorvwaitAs(uid_t id, const std::string& folder,
                              const std::vector<std::string>& arguments);

/// A shell word holding text as it is.
std::string shellQuoted(const std::string& text);

/// Gives path (not following a link) and, for a folder, everything in it to the account.
void giveToAccount(const std::string& path, uid_t user, gid_t group);

}  // namespace corvwait::testing
