// Whole runs against a platform in memory that fails one call on one file: the failures that a
// real system gives only on broken hardware or in odd setups (an I/O error, no locking, a
// refused unlock, memory running out). Each ends the run with its report and exit status 255,
// closes every file, releases every lock, and leaves each bulletin as far as the run had come:
// its old text when nothing new had reached it yet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "run/driver.h"
#include "support/failure_report.h"
#include "support/fake_platform.h"
#include "support/message_base_builder.h"

namespace corvwait {
namespace {

using testing::configurationBytes;
using testing::indexBytes;
using testing::messageBytes;

const std::string kOldPlain = "the plain bulletin of last night\r\n";
const std::string kOldColour = "the colour bulletin of last night\r\n";
const std::string kIndex = [] {
  std::vector<testing::IndexEntry> callers;
  for (int i = 0; i < 60; ++i) callers.push_back({.logonName = "Caller " + std::to_string(i)});
  return indexBytes(callers);
}();
const std::string kMessages = messageBytes({{.board = "MAIN"}});

/// A board's files in memory: a configuration naming both bulletins, a message base of 60
/// callers with a waiting message each, and last night's bulletins.
struct Scene {
  FakePlatform platform;

  Scene() {
    platform.putFile("C.CFG", configurationBytes({"Main", "", "", "", "PLAIN.TXT", "COLOUR.TXT"}));
    platform.putFile("CORV.INX", kIndex);
    platform.putFile("CORV.DAT", kMessages);
    platform.putFile("PLAIN.TXT", kOldPlain);
    platform.putFile("COLOUR.TXT", kOldColour);
    platform.setCommandTail("c.cfg");
  }
};

/// The bulletins of a run that nothing disturbs.
struct Whole {
  std::string plain;
  std::string colour;
};

const Whole& whole() {
  static const Whole bulletins = [] {
    Scene scene;
    EXPECT_EQ(runCorvwait(scene.platform), 0);
    return Whole{scene.platform.fileBytes("PLAIN.TXT"), scene.platform.fileBytes("COLOUR.TXT")};
  }();
  return bulletins;
}

/// What a bulletin holds after the failure.
enum class Left {
  kOld,    ///< Its old text, byte for byte: the run had not begun to rewrite it.
  kEmpty,  ///< Nothing: cut, and the write that followed refused.
  kBegun,  ///< A non-empty beginning of the whole bulletin, shorter than it.
  kWhole,  ///< The whole new bulletin.
};

void expectLeft(const std::string& bytes, Left left, const std::string& old,
                const std::string& complete) {
  switch (left) {
    case Left::kOld:
      EXPECT_EQ(bytes, old);
      break;
    case Left::kEmpty:
      EXPECT_EQ(bytes, "");
      break;
    case Left::kBegun:
      EXPECT_FALSE(bytes.empty());
      EXPECT_LT(bytes.size(), complete.size());
      EXPECT_EQ(bytes, complete.substr(0, bytes.size())) << "a beginning of the new bulletin";
      break;
    case Left::kWhole:
      EXPECT_EQ(bytes, complete);
      break;
  }
}

struct Case {
  const char* why;
  std::function<void(FakePlatform&)> arrange;
  std::string message;
  std::string address;
  Left plain;
  Left colour;
};

/// The run ended with one report of message at address, every file closed and unlocked, the
/// terminal handed back and CORV.INX untouched.
void expectReportedOnceAndAllClosed(const FakePlatform& platform, const std::string& message,
                                    const std::string& address) {
  const std::string report = testing::failureReport(message, address);
  const std::string& output = platform.output();
  EXPECT_TRUE(output.ends_with(report)) << ::testing::PrintToString(output);
  EXPECT_EQ(output.find(" in module CORVWAIT"), output.size() - report.size() + 2 + message.size())
      << "the failure is reported once";
  EXPECT_EQ(platform.openFiles(), 0) << "every file is closed";
  for (const char* name : {"PLAIN.TXT", "COLOUR.TXT", "CORV.INX", "CORV.DAT"}) {
    EXPECT_FALSE(platform.isLocked(name)) << name;
  }
  EXPECT_FALSE(platform.screenHeld());
  EXPECT_EQ(platform.fileBytes("CORV.INX"), kIndex) << "the message base is never written";
}

void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Scene scene;
    FakePlatform& platform = scene.platform;
    c.arrange(platform);
    const bool messageFileThere = platform.hasFile("CORV.DAT");
    EXPECT_EQ(runCorvwait(platform), 255);
    expectReportedOnceAndAllClosed(platform, c.message, c.address);
    EXPECT_EQ(platform.hasFile("CORV.DAT"), messageFileThere);
    if (messageFileThere) {
      EXPECT_EQ(platform.fileBytes("CORV.DAT"), kMessages);
    }
    expectLeft(platform.fileBytes("PLAIN.TXT"), c.plain, kOldPlain, whole().plain);
    expectLeft(platform.fileBytes("COLOUR.TXT"), c.colour, kOldColour, whole().colour);
  }
}

constexpr const char* kIoError = "Device I/O error";

TEST(RunFailures, BeforeAnyBulletinIsRewrittenBothKeepTheirOldText) {
  runCases({
      {"the configuration cannot be read",
       [](FakePlatform& p) { p.failCall(FakeCall::kRead, "C.CFG", kIoError); }, kIoError,
       "1000:0020", Left::kOld, Left::kOld},
      {"the configuration vanished after it was found",
       [](FakePlatform& p) { p.failCall(FakeCall::kOpen, "C.CFG", "File not found"); },
       "File not found", "1000:0020", Left::kOld, Left::kOld},
      {"the index cannot be opened",
       [](FakePlatform& p) { p.failCall(FakeCall::kOpen, "CORV.INX", kIoError); }, kIoError,
       "2000:0010", Left::kOld, Left::kOld},
      {"the missing message file cannot be made",
       [](FakePlatform& p) {
         p.removeFile("CORV.DAT");
         p.failCall(FakeCall::kCreate, "CORV.DAT", kIoError);
       },
       kIoError, "2000:0020", Left::kOld, Left::kOld},
      {"the length of the index cannot be taken",
       [](FakePlatform& p) { p.failCall(FakeCall::kSize, "CORV.INX", kIoError); }, kIoError,
       "2000:0030", Left::kOld, Left::kOld},
      {"an index record cannot be read",
       [](FakePlatform& p) { p.failCall(FakeCall::kRead, "CORV.INX", kIoError); }, kIoError,
       "2000:0040", Left::kOld, Left::kOld},
      {"a message record cannot be read",
       [](FakePlatform& p) { p.failCall(FakeCall::kRead, "CORV.DAT", kIoError); }, kIoError,
       "2000:0050", Left::kOld, Left::kOld},
      {"memory runs out during the scan",
       [](FakePlatform& p) { p.exhaustMemory(FakeCall::kRead, "CORV.DAT"); }, "Out of memory",
       "2000:0050", Left::kOld, Left::kOld},
      {"no locking on the plain bulletin's file system",
       [](FakePlatform& p) { p.failCall(FakeCall::kLock, "PLAIN.TXT", "Feature unavailable"); },
       "Feature unavailable", "3000:0020", Left::kOld, Left::kOld},
      {"no locking on the colour bulletin's file system",
       [](FakePlatform& p) { p.failCall(FakeCall::kLock, "COLOUR.TXT", "Feature unavailable"); },
       "Feature unavailable", "3000:0040", Left::kOld, Left::kOld},
      {"the lock service refuses the colour bulletin",
       [](FakePlatform& p) { p.failCall(FakeCall::kLock, "COLOUR.TXT", "Permission denied"); },
       "Permission denied", "3000:0040", Left::kOld, Left::kOld},
  });
}

TEST(RunFailures, WhileTheBulletinsAreWrittenEachKeepsWhatReachedIt) {
  // The colour lines are the longer ones: the colour bulletin's first block goes out first.
  runCases({
      {"the colour bulletin cannot be cut",
       [](FakePlatform& p) { p.failCall(FakeCall::kTruncate, "COLOUR.TXT", kIoError); }, kIoError,
       "3000:0070", Left::kBegun, Left::kOld},
      {"the colour bulletin's first block is refused",
       [](FakePlatform& p) { p.failCall(FakeCall::kWrite, "COLOUR.TXT", kIoError); }, kIoError,
       "3000:0070", Left::kBegun, Left::kEmpty},
      {"the plain bulletin's first block is refused",
       [](FakePlatform& p) { p.failCall(FakeCall::kWrite, "PLAIN.TXT", kIoError); }, kIoError,
       "3000:0060", Left::kEmpty, Left::kBegun},
      {"a later block meets another's lock",
       [](FakePlatform& p) { p.failCall(FakeCall::kWrite, "PLAIN.TXT", "Permission denied", 1); },
       "Permission denied", "3000:0060", Left::kBegun, Left::kBegun},
      {"memory runs out while a block is written",
       [](FakePlatform& p) { p.exhaustMemory(FakeCall::kWrite, "PLAIN.TXT", 1); }, "Out of memory",
       "3000:0060", Left::kBegun, Left::kBegun},
      {"the medium fills", [](FakePlatform& p) { p.limitWrites("PLAIN.TXT", 700); }, "Disk full",
       "3000:0060", Left::kBegun, Left::kBegun},
      {"the plain bulletin's lock cannot be released",
       [](FakePlatform& p) { p.failCall(FakeCall::kUnlock, "PLAIN.TXT", "Permission denied"); },
       "Permission denied", "3000:0080", Left::kWhole, Left::kWhole},
      {"the colour bulletin's lock cannot be released",
       [](FakePlatform& p) { p.failCall(FakeCall::kUnlock, "COLOUR.TXT", kIoError); }, kIoError,
       "3000:0090", Left::kWhole, Left::kWhole},
  });
}

const char* callName(FakeCall call) {
  static constexpr const char* kNames[] = {"open",     "create",   "read",     "size",
                                           "write",    "truncate", "lock",     "unlock",
                                           "identity", "identify", "findFile", "allocateBuffer"};
  const auto index = static_cast<std::size_t>(call);
  return index < std::size(kNames) ? kNames[index] : "a later call";
}

/// The segment of the addresses of the steps that work on a file: the configuration's, the
/// message base's (its block buffers, which name no file, included) or the bulletins'.
std::string segmentOf(const std::string& fileKey) {
  if (fileKey == "C.CFG") return "1000";
  if (fileKey.starts_with("CORV.") || fileKey.empty()) return "2000";
  return "3000";
}

bool isAddress(const std::string& text) {
  if (text.size() != 9 || text[4] != ':') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i != 4 && !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

TEST(RunFailures, EveryCallOfARunFailingOrOutOfMemoryIsReportedAtItsOwnStep) {
  // The calls of a clean run are counted, then each is failed in turn, once with a message and
  // once running out of memory: a call the run comes to make later is covered without a word
  // here. The run without a waiting message creates its bulletins and only empties them.
  const std::vector<std::pair<const char*, std::function<void(FakePlatform&)>>> scenes = {
      {"a run that writes both bulletins", [](FakePlatform&) {}},
      {"a run that finds no message and creates both bulletins",
       [](FakePlatform& p) {
         p.rewriteFile("CORV.DAT", messageBytes({{.board = "ELSEWHERE"}}));
         p.removeFile("PLAIN.TXT");
         p.removeFile("COLOUR.TXT");
       }},
  };
  for (const auto& [sceneName, arrange] : scenes) {
    SCOPED_TRACE(sceneName);
    Scene clean;
    arrange(clean.platform);
    ASSERT_EQ(runCorvwait(clean.platform), 0);
    const std::vector<FakeCallMade> calls = clean.platform.callsMade();
    for (std::size_t k = 0; k < calls.size(); ++k) {
      const FakeCallMade& call = calls[k];
      // The earlier calls that a fault on this call and file would strike first.
      int skip = 0;
      for (std::size_t j = 0; j < k; ++j) {
        if (calls[j].call == call.call &&
            calls[j].fileKey.find(call.fileKey) != std::string::npos) {
          ++skip;
        }
      }
      for (const bool outOfMemory : {false, true}) {
        SCOPED_TRACE("call " + std::to_string(k) + ": " + callName(call.call) + " of '" +
                     call.fileKey + "'" + (outOfMemory ? ", out of memory" : ""));
        Scene scene;
        FakePlatform& platform = scene.platform;
        arrange(platform);
        const std::string messages = platform.fileBytes("CORV.DAT");
        if (outOfMemory) {
          platform.exhaustMemory(call.call, call.fileKey, skip);
        } else {
          platform.failCall(call.call, call.fileKey, kIoError, skip);
        }
        EXPECT_EQ(runCorvwait(platform), 255);
        const std::vector<FakeCallMade>& made = platform.callsMade();
        ASSERT_GT(made.size(), k);
        EXPECT_TRUE(std::equal(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(k + 1),
                               made.begin()))
            << "the run came to the same call";

        const std::string message = outOfMemory ? "Out of memory" : kIoError;
        const std::string& output = platform.output();
        const std::string address =
            output.size() >= 11 ? output.substr(output.size() - 11, 9) : std::string();
        EXPECT_TRUE(isAddress(address)) << ::testing::PrintToString(output);
        EXPECT_NE(address, "0000:0000");
        EXPECT_EQ(address.substr(0, 4), segmentOf(call.fileKey));
        expectReportedOnceAndAllClosed(platform, message, address);
        EXPECT_EQ(platform.fileBytes("CORV.DAT"), messages) << "the message base is never written";
      }
    }
  }
}

TEST(RunFailures, AFullMediumKeepsExactlyWhatItTook) {
  Scene scene;
  scene.platform.limitWrites("PLAIN.TXT", 700);
  EXPECT_EQ(runCorvwait(scene.platform), 255);
  EXPECT_EQ(scene.platform.fileBytes("PLAIN.TXT"), whole().plain.substr(0, 700));
}

}  // namespace
}  // namespace corvwait
