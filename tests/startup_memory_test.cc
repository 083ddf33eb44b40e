// The program short of memory from its first instruction on: whatever the limit, it either
// cannot start at all, or ends through its own failure report, or does its job. A lack of
// memory never escapes as an uncaught exception ("terminate called", SIGABRT).
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <regex>
#include <string>

#include "support/child_process.h"
#include "support/message_base_builder.h"
#include "support/sanitizers.h"
#include "support/scratch.h"

namespace corvwait::testing {
namespace {

#ifndef CORVWAIT_SANITIZED
constexpr long kStep = 8 * 1024;

ChildResult runWithin(const ScratchFolder& scratch, long addressSpace,
                      const std::vector<std::string>& arguments) {
  CorvwaitChild run({.folder = scratch.path(),
                     .arguments = arguments,
                     .coreLimit = 0,
                     .addressSpaceLimit = addressSpace,
                     .errorsToOutput = true});
  return run.finish();
}

/// Whether the system could not load the program or set up its runtime: the loader's own
/// messages, before main and before anything of the program's.
bool failedBeforeMain(const ChildResult& result) {
  return result.output.find("error while loading shared libraries") != std::string::npos ||
         result.output.find("cannot allocate TLS") != std::string::npos ||
         (result.output.empty() && result.exitStatus != 0);
}

#endif

TEST(StartupMemory, EveryLimitEndsInTheReportOrInTheJobNeverInAnUncaughtException) {
#ifdef CORVWAIT_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the limits stepped through";
#else
  ScratchFolder scratch;
  scratch.write("CORV.INX", indexBytes({{.logonName = "Alice"}, {.logonName = "Bob"}}));
  scratch.write("CORV.DAT", messageBytes({{.board = "MAIN"}}));
  scratch.write("CORVWAIT.CFG",
                configurationBytes({"Main", "", "", "", "PLAIN.TXT", "COLOUR.TXT", "N", "23"}));
  scratch.write("PLAIN.TXT", "last night\r\n");

  // The least address space in which the system loads the program, to a step.
  const auto loaded = [&](long limit) {
    return !failedBeforeMain(runWithin(scratch, limit, {"corvwait.cfg"}));
  };
  long low = kStep;
  long high = 1L << 30;
  if (!loaded(high)) GTEST_SKIP() << "the program does not load within 1 GiB here";
  while (high - low > kStep) {
    const long middle = (low + high) / 2 / kStep * kStep;
    (loaded(middle) ? high : low) = middle;
  }

  const std::regex report(
      "\r\n[A-Za-z/ ]+ in module CORVWAIT at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
  int reports = 0;
  int failedToStart = 0;
  bool done = false;
  for (long limit = high; !done && limit < high + (64L << 20); limit += kStep) {
    SCOPED_TRACE("address space limit " + std::to_string(limit));
    const ChildResult result = runWithin(scratch, limit, {"corvwait.cfg"});
    ASSERT_FALSE(result.timedOut);
    ASSERT_EQ(result.output.find("terminate called"), std::string::npos)
        << "an exception that escaped, or that could not even be thrown: "
        << outputTail(result.output, 300);
    ASSERT_NE(result.signal, SIGABRT) << outputTail(result.output, 300);
    if (result.exitStatus == 0) {
      done = true;
    } else if (std::regex_search(result.output, report)) {
      EXPECT_EQ(result.exitStatus, 255);
      ++reports;
    } else {
      EXPECT_TRUE(failedBeforeMain(result)) << outputTail(result.output, 300);
      ++failedToStart;  // Allowed: nothing of the program ran.
    }
  }
  EXPECT_TRUE(done) << "no limit let the run finish";
  std::cout << "loads within " << high / 1024 << " KiB; " << reports << " failure reports, "
            << failedToStart << " limits too small to start\n";
  EXPECT_NE(scratch.read("PLAIN.TXT"), "last night\r\n") << "the last run wrote the bulletin";
#endif
}

}  // namespace
}  // namespace corvwait::testing
