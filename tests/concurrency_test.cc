// The program beside other processes, as a board runs it: a second corvwait at the same time,
// a door or an editor changing the message base under the scan, and a board reading the
// bulletins while they are rewritten.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "support/child_process.h"
#include "support/file_locks.h"
#include "support/message_base_builder.h"
#include "support/scratch.h"

namespace corvwait::testing {
namespace {

const std::string kOldPlain = "the plain bulletin of last night\r\n";
const std::string kOldColour = "the colour bulletin of last night\r\n";
const std::regex kReportForm(
    "\r\n[A-Za-z/ ]+ in module CORVWAIT at address [0-9A-F]{4}:[0-9A-F]{4}\r\n$");

std::string configuration() {
  return configurationBytes({"Main", "", "", "", "PLAIN.TXT", "COLOUR.TXT", "", "23", "1", "N"});
}

/// An index of `records` entries over `names` callers, each naming message 1.
std::string manyRecords(int records, int names, const std::string& prefix = "Caller ") {
  std::vector<IndexEntry> entries;
  for (int i = 0; i < records; ++i) {
    entries.push_back({.logonName = prefix + std::to_string(i % names)});
  }
  return indexBytes(entries);
}

/// A board's folder: the message base, the configuration and last night's bulletins.
void putBoard(const ScratchFolder& scratch, const std::string& index) {
  scratch.write("CORV.INX", index);
  scratch.write("CORV.DAT", messageBytes({{.board = "MAIN"}}));
  scratch.write("CORVWAIT.CFG", configuration());
  scratch.write("PLAIN.TXT", kOldPlain);
  scratch.write("COLOUR.TXT", kOldColour);
}

struct Bulletins {
  std::string plain;
  std::string colour;
  friend bool operator==(const Bulletins&, const Bulletins&) = default;
};

Bulletins bulletinsIn(const ScratchFolder& scratch) {
  return {scratch.read("PLAIN.TXT"), scratch.read("COLOUR.TXT")};
}

/// The bulletins that an undisturbed run makes from this index.
Bulletins wholeBulletins(const std::string& index) {
  ScratchFolder scratch;
  putBoard(scratch, index);
  const ChildResult result =
      CorvwaitChild({.folder = scratch.path(), .arguments = {"corvwait.cfg"}}).finish();
  EXPECT_EQ(result.exitStatus, 0);
  return bulletinsIn(scratch);
}

/// Writes bytes over the file from its start and then cuts it to their length, as a door that
/// rewrites its file in place: the file is never empty on the way.
void rewriteInPlace(const std::string& path, const std::string& bytes) {
  std::fstream(path, std::ios::binary | std::ios::in | std::ios::out) << bytes;
  std::filesystem::resize_file(path, bytes.size());
}

TEST(Concurrency, ASecondRunIsRefusedAndLeavesTheFirstRunsBulletinsWhole) {
  // The first run shows its countdown on a terminal that the test does not read: it stops in
  // the middle of the scan, holding both locks, until the test reads on.
  const std::string index = manyRecords(30000, 40);
  const Bulletins whole = wholeBulletins(index);
  ScratchFolder scratch;
  putBoard(scratch, index);
  CorvwaitChild first({.folder = scratch.path(),
                       .arguments = {"corvwait.cfg"},
                       .console = ChildConsole::kTerminal});
  ASSERT_TRUE(waitFor(
      [&] {
        return isLockedByAnother(scratch.path() + "/PLAIN.TXT") &&
               isLockedByAnother(scratch.path() + "/COLOUR.TXT");
      },
      kHangSeconds))
      << "the first run locks both bulletins before it scans";

  const ChildResult second =
      CorvwaitChild({.folder = scratch.path(), .arguments = {"corvwait.cfg"}}).finish();
  EXPECT_EQ(second.exitStatus, 255);
  EXPECT_TRUE(
      second.output.ends_with("\r\nPermission denied in module CORVWAIT at address 3000:0020\r\n"))
      << second.output;
  EXPECT_EQ(bulletinsIn(scratch), (Bulletins{kOldPlain, kOldColour}))
      << "the refused run cuts nothing, and the first one has not written yet";

  const ChildResult firstResult = first.finish();
  EXPECT_EQ(firstResult.exitStatus, 0);
  EXPECT_EQ(bulletinsIn(scratch), whole);
}

TEST(Concurrency, RunsStartedTogetherNeverSpoilEachOthersBulletins) {
  const std::string index = manyRecords(3000, 300);
  const Bulletins whole = wholeBulletins(index);
  int refused = 0;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ScratchFolder scratch;
    putBoard(scratch, index);
    const ChildOptions options{.folder = scratch.path(), .arguments = {"corvwait.cfg"}};
    CorvwaitChild one(options);
    CorvwaitChild other(options);
    for (const ChildResult& result : {one.finish(), other.finish()}) {
      EXPECT_FALSE(result.timedOut);
      if (result.exitStatus == 0) continue;
      ++refused;
      EXPECT_EQ(result.exitStatus, 255);
      // Refused at the plain bulletin, or at the colour one once the other run had let go of
      // the plain one.
      EXPECT_TRUE(result.output.ends_with(
                      "\r\nPermission denied in module CORVWAIT at address 3000:0020\r\n") ||
                  result.output.ends_with(
                      "\r\nPermission denied in module CORVWAIT at address 3000:0040\r\n"))
          << outputTail(result.output, 200);
    }
    EXPECT_EQ(bulletinsIn(scratch), whole) << "whichever run wrote them, they are whole";
  }
  RecordProperty("refused", refused);
}

TEST(Concurrency, AMessageBaseChangingUnderTheScanNeverHangsOrCrashesTheRun) {
  ScratchFolder scratch;
  const std::string index = manyRecords(6000, 500);
  putBoard(scratch, index);
  const std::string folder = scratch.path();
  // A door rewriting its files without any care for readers: cut short, grown, rewritten with
  // other records or with noise, over and over. The first record of each file stays valid and
  // no file is ever empty, so that every run finds a message and none waits in the pause.
  HelperProcess door([&] {
    std::mt19937 random(20240611);
    const std::string otherIndex = manyRecords(9000, 7000, "Another ");
    const std::string messages = messageBytes({{.board = "MAIN"}, {.board = "OTHER"}});
    for (;;) {
      const bool ofIndex = random() % 3 != 0;
      const std::string target = folder + (ofIndex ? "/CORV.INX" : "/CORV.DAT");
      const std::uintmax_t first = ofIndex ? 79 : 1365;
      const std::uintmax_t size = std::filesystem::file_size(target);
      switch (random() % 4) {
        case 0:
          std::filesystem::resize_file(target, std::max(first, size / 2));
          break;
        case 1:
          std::filesystem::resize_file(target, size + 79 * 100 + 13);
          break;
        case 2:
          rewriteInPlace(target, ofIndex ? otherIndex : messages);
          break;
        default: {
          std::string noise = (ofIndex ? otherIndex : messages).substr(0, first);
          noise.resize(first + random() % 200000);
          for (std::size_t i = first; i < noise.size(); ++i) noise[i] = static_cast<char>(random());
          rewriteInPlace(target, noise);
        }
      }
    }
    return 0;
  });

  std::set<int> statuses;
  for (int run = 0; run < 12; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const ChildResult result =
        CorvwaitChild({.folder = folder, .arguments = {"corvwait.cfg"}}).finish();
    ASSERT_FALSE(result.timedOut) << "the run hangs";
    ASSERT_EQ(result.signal, 0) << "the run crashes";
    statuses.insert(result.exitStatus);
    EXPECT_EQ(result.output.find(" NO MESSAGES FOUND "), std::string::npos)
        << "a run found nothing and paused";
    if (result.exitStatus == 255) {
      EXPECT_TRUE(std::regex_search(result.output, kReportForm)) << outputTail(result.output, 200);
    } else {
      EXPECT_EQ(result.exitStatus, 0);
      for (const char* bulletin : {"PLAIN.TXT", "COLOUR.TXT"}) {
        const std::string bytes = scratch.read(bulletin);
        EXPECT_TRUE(bytes.empty() || bytes.ends_with("\r\n")) << bulletin;
      }
    }
  }
  RecordProperty("statuses", ::testing::PrintToString(statuses));
}

TEST(Concurrency, ABoardThatLocksBeforeReadingNeverSeesAPartialBulletin) {
  // Two message bases that give different bulletins of many blocks each; the runs alternate
  // between them while a board reads the bulletins as fast as the locks let it.
  const std::string first = manyRecords(300, 300, "First caller ");
  const std::string second = manyRecords(200, 200, "Second caller ");
  const Bulletins firstWhole = wholeBulletins(first);
  const Bulletins secondWhole = wholeBulletins(second);
  ASSERT_GT(firstWhole.plain.size(), 10 * 512u);

  ScratchFolder scratch;
  putBoard(scratch, first);
  const std::string folder = scratch.path();
  const std::set<std::string> plainTexts{kOldPlain, firstWhole.plain, secondWhole.plain};
  const std::set<std::string> colourTexts{kOldColour, firstWhole.colour, secondWhole.colour};
  HelperProcess board([&] {
    int reads = 0;
    // A short breath between reads, so that the runs find the bulletins free now and then.
    for (std::string bytes; !std::filesystem::exists(folder + "/STOP");
         std::this_thread::sleep_for(std::chrono::microseconds(500))) {
      for (const char* name : {"PLAIN.TXT", "COLOUR.TXT"}) {
        if (!readUnderLock(folder + "/" + name, bytes)) continue;
        ++reads;
        const auto& allowed = name[0] == 'P' ? plainTexts : colourTexts;
        if (allowed.count(bytes) == 0) {
          std::ofstream(folder + "/SEEN", std::ios::binary) << name << "\n" << bytes;
          return 1;
        }
      }
    }
    return reads > 0 ? 0 : 2;
  });

  // Sixteen runs, and more while none has got both locks: how often the board is in the way
  // depends on how the machine schedules the two, and only a hang may end the test unwritten.
  int written = 0;
  const double deadline = monotonicNow() + kHangSeconds;
  for (int run = 0; run < 16 || (written == 0 && monotonicNow() < deadline); ++run) {
    scratch.write("CORV.INX", run % 2 == 0 ? second : first);
    const ChildResult result =
        CorvwaitChild({.folder = folder, .arguments = {"corvwait.cfg"}}).finish();
    ASSERT_FALSE(result.timedOut);
    if (result.exitStatus == 0) {
      ++written;
      EXPECT_EQ(bulletinsIn(scratch), run % 2 == 0 ? secondWhole : firstWhole);
    } else {
      // The board held a bulletin just when the run wanted it: refused, nothing cut.
      EXPECT_EQ(result.exitStatus, 255);
      EXPECT_NE(result.output.find("Permission denied in module CORVWAIT"), std::string::npos)
          << result.output;
    }
  }
  scratch.write("STOP", "");
  const int boardStatus = board.wait();
  EXPECT_EQ(boardStatus, 0) << (scratch.exists("SEEN") ? "the board saw a partial bulletin"
                                                       : "the board never read a bulletin");
  EXPECT_GT(written, 0) << "no run got both locks";
  RecordProperty("written", written);
}

}  // namespace
}  // namespace corvwait::testing
