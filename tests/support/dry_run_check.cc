/*
 * Photographs a folder as a map from relative name to a text of metadata and bytes, runs the
 * program with --check through CorvwaitChild, and compares a second photograph with the first. As
 * whole maps are compared, an entry that appears or vanishes fails the test just as a changed one
 * does.
 */
#include "support/dry_run_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace corvwait::testing {
namespace {

/// Every entry of folder and its subfolders (the folder itself as "."): its mode, its
/// modification and status-change times to the nanosecond, and a regular file's bytes.
std::map<std::string, std::string> entries(const std::string& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> found;
  const auto note = [&found](const std::string& name, const fs::path& path) {
    struct stat status;
    // lstat describes a symbolic link itself, so a link that is replaced or retargeted shows even
    // when its target stays the same.
    if (lstat(path.c_str(), &status) != 0) {
      found[name] = "<gone>";
      return;
    }
    std::string text =
        std::to_string(status.st_mode) + " m" + std::to_string(status.st_mtim.tv_sec) + "." +
        std::to_string(status.st_mtim.tv_nsec) + " c" + std::to_string(status.st_ctim.tv_sec) +
        "." + std::to_string(status.st_ctim.tv_nsec);
    if (S_ISREG(status.st_mode)) {
      // Reading here can move the access time, which the text leaves out, so the first photograph
      // does not upset the second.
      std::ifstream in(path, std::ios::binary);
      std::ostringstream bytes;
      // An empty file sets the fail bit of bytes, not of in, so it is noted as empty and not as
      // unreadable.
      if (in) bytes << in.rdbuf();
      text += in ? " " + bytes.str() : " <unreadable>";
    }
    found[name] = text;
  };
  note(".", folder);
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    note(fs::relative(it->path(), folder).string(), it->path());
  }
  return found;
}

}  // namespace

void expectDryRunFindsTheRunsFailure(const ChildOptions& options, const std::string& folder,
                                     const std::string& configuration, const std::string& message,
                                     const std::string& address) {
  const auto before = entries(folder);
  ChildOptions check = options;
  check.arguments = {"--check", configuration};
  CorvwaitChild child(check);
  const ChildResult result = child.finish();
  if (!result.setupFailure.empty()) return;  // The run itself says why.
  EXPECT_FALSE(result.timedOut) << "the dry run must end by itself";
  EXPECT_EQ(result.exitStatus, 2) << result.output;
  const std::string problem = "problem: " + message + " in module CORVWAIT at address " + address;
  EXPECT_NE(result.output.find(problem), std::string::npos)
      << "expected " << ::testing::PrintToString(problem) << " in " << result.output;
  EXPECT_EQ(entries(folder), before) << "the dry run changed or touched a file";
}

}  // namespace corvwait::testing
