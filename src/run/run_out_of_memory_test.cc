// Whole runs in memory where one heap allocation of the run runs out of memory, each in turn:
// wherever it happens, the run ends with the failure report at the address of a step of its
// own, never 0000:0000, closes every file and releases every lock.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "platform/forwarding_platform.h"
#include "run/driver.h"
#include "support/failure_report.h"
#include "support/fake_platform.h"
#include "support/message_base_builder.h"

namespace {

// The allocations counted while a test arms them; the one numbered failAt throws.
bool armed = false;
int suspended = 0;
long allocations = 0;
long failAt = -1;

}  // namespace

// Every allocation of this test program goes through here; outside an armed run it is malloc.
// Kept out of line, so that the compiler does not pair a new expression with free.
[[gnu::noinline]] void* operator new(std::size_t size) {
  if (armed && suspended == 0 && allocations++ == failAt) throw std::bad_alloc();
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace corvwait {
namespace {

using testing::configurationBytes;
using testing::indexBytes;
using testing::messageBytes;

/// Counts the run's allocations, and fails the one numbered failAt, while it lives.
class ArmedAllocations {
 public:
  explicit ArmedAllocations(long fail) {
    allocations = 0;
    failAt = fail;
    armed = true;
  }
  ~ArmedAllocations() { armed = false; }
  ArmedAllocations(const ArmedAllocations&) = delete;
  ArmedAllocations& operator=(const ArmedAllocations&) = delete;
};

/// Leaves the allocations of a call uncounted.
class Uncounted {
 public:
  Uncounted() { ++suspended; }
  ~Uncounted() { --suspended; }
  Uncounted(const Uncounted&) = delete;
  Uncounted& operator=(const Uncounted&) = delete;
};

/// The fake platform, with its console side never running out of memory: a real system's
/// standard output and keyboard take no memory of the run, and a fake's text of what was
/// written is no part of it.
class QuietConsole final : public ForwardingPlatform {
 public:
  explicit QuietConsole(FakePlatform& fake) : ForwardingPlatform(fake), fake_(fake) {}

  void writeOutput(std::string_view bytes) override {
    Uncounted uncounted;
    fake_.writeOutput(bytes);
  }
  void writeDiagnostic(std::string_view text) override {
    Uncounted uncounted;
    fake_.writeDiagnostic(text);
  }
  void holdEndingSignals(bool held) override {
    Uncounted uncounted;
    fake_.holdEndingSignals(held);
  }
  void pause(int seconds) override {
    Uncounted uncounted;
    fake_.pause(seconds);
  }
  void pauseForKey(int seconds) override {
    Uncounted uncounted;
    fake_.pauseForKey(seconds);
  }
  void awaitKey() override {
    Uncounted uncounted;
    fake_.awaitKey();
  }

 private:
  FakePlatform& fake_;
};

// Names longer than a string holds in place, so that taking them takes memory.
const std::string kBoard = "Main Board of the Night";
const std::string kIndex = [] {
  std::vector<testing::IndexEntry> callers;
  for (int i = 0; i < 40; ++i) {
    callers.push_back({.logonName = "Caller " + std::to_string(i), .altName = "Alias"});
  }
  return indexBytes(callers);
}();

struct Scene {
  const char* name;
  std::vector<std::string> configuration;
  std::string messageBoard;
  bool terminals;
  int status;  ///< The exit status of the run that nothing disturbs.
};

void arrange(FakePlatform& platform, const Scene& scene) {
  platform.putFolder("SETTINGS");
  platform.putFile("SETTINGS/CORVWAIT.CFG", configurationBytes(scene.configuration));
  platform.putFile("CORV.INX", kIndex);
  platform.putFile("CORV.DAT", messageBytes({{.board = scene.messageBoard}}));
  platform.putFile("PLAIN.TXT", "last night\r\n");
  platform.setTerminals(scene.terminals, scene.terminals);
  platform.setCommandTail("settings/corvwait.cfg");
}

/// Runs the scene on fake with its allocations counted, failing the one numbered failAt.
int runCounted(FakePlatform& fake, const Scene& scene, long failAt) {
  arrange(fake, scene);
  QuietConsole platform(fake);
  ArmedAllocations armedRun(failAt);
  return runCorvwait(platform);
}

TEST(RunOutOfMemory, EachAllocationOfARunInTurnIsReportedAtItsOwnStep) {
  const std::vector<Scene> scenes = {
      {"both bulletins written, to a stream",
       {kBoard, "", "", "", "PLAIN.TXT", "COLOUR.TXT"},
       kBoard,
       false,
       0},
      {"both bulletins written on a terminal, with @ codes, by the second name",
       {kBoard, "", "", "", "PLAIN.TXT", "COLOUR.TXT", "Y", "5", "2", "N"},
       kBoard,
       true,
       0},
      {"no message found, on a terminal",
       {kBoard, "", "", "", "PLAIN.TXT", "NONE"},
       "Elsewhere",
       true,
       0},
      {"no bulletin named", {kBoard, "", "", "", "NONE", "NONE"}, kBoard, true, 1},
  };
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    long total = 0;
    {
      FakePlatform fake;
      ASSERT_EQ(runCounted(fake, scene, -1), scene.status);
      total = allocations;
    }
    ASSERT_GT(total, 0);
    for (long k = 0; k < total; ++k) {
      SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
      FakePlatform fake;
      EXPECT_EQ(runCounted(fake, scene, k), 255);
      const std::string& output = fake.output();
      const std::size_t mark = output.find(" in module CORVWAIT at address ");
      ASSERT_NE(mark, std::string::npos) << ::testing::PrintToString(output);
      EXPECT_EQ(output.rfind(" in module CORVWAIT"), mark) << "the failure is reported once";
      const std::string address = output.substr(mark + 31, 9);
      EXPECT_NE(address, "0000:0000");
      EXPECT_NE(output.find(testing::failureReport("Out of memory", address)), std::string::npos)
          << ::testing::PrintToString(output);
      EXPECT_TRUE(fake.errorOutput().ends_with(
          "corvwait: the system gave corvwait no more memory: a limit on it (ulimit -v, a "
          "unit's MemoryMax=) or a machine short of memory\n"))
          << "the report's line comes last: " << fake.errorOutput();
      EXPECT_EQ(fake.openFiles(), 0) << "every file is closed";
      EXPECT_FALSE(fake.isLocked("PLAIN.TXT"));
      EXPECT_FALSE(fake.isLocked("COLOUR.TXT"));
      EXPECT_FALSE(fake.screenHeld());
    }
  }
}

TEST(RunOutOfMemory, EachAllocationOfASummaryRunIsReportedOnItsOneLine) {
  // The summary gathers text and builds its line: a lack of memory anywhere is still the
  // report, as the line, and never ends the process unreported.
  const Scene scene = {
      "a summary", {kBoard, "", "", "", "PLAIN.TXT", "COLOUR.TXT"}, kBoard, true, 0};
  const auto run = [&](FakePlatform& fake, long failAt) {
    arrange(fake, scene);
    fake.setCommandTail("--summary settings/corvwait.cfg");
    QuietConsole platform(fake);
    ArmedAllocations armedRun(failAt);
    return runCorvwait(platform);
  };
  long total = 0;
  {
    FakePlatform fake;
    ASSERT_EQ(run(fake, -1), 0);
    ASSERT_TRUE(fake.output().starts_with(kBoard + ": ")) << fake.output();
    total = allocations;
  }
  for (long k = 0; k < total; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
    FakePlatform fake;
    EXPECT_EQ(run(fake, k), 255);
    const std::string& output = fake.output();
    if (output.find(testing::failureReport("Out of memory", "1000:0000")) != std::string::npos) {
      continue;  // While the command line is read, before --summary is known: a plain report.
    }
    const std::string prefix = "Out of memory in module CORVWAIT at address ";
    ASSERT_TRUE(output.starts_with(prefix) && output.size() == prefix.size() + 10 &&
                output.ends_with("\n"))
        << ::testing::PrintToString(output);
    EXPECT_NE(output.substr(prefix.size(), 9), "0000:0000");
    EXPECT_EQ(fake.openFiles(), 0) << "every file is closed";
    EXPECT_EQ(fake.keyWaits(), 0);
  }
}

}  // namespace
}  // namespace corvwait
