#include "msgbase/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <unordered_map>

#include "msgbase/ordering.h"
#include "support/expect_failure.h"
#include "support/fake_platform.h"
#include "support/message_base_builder.h"

namespace corvwait {
namespace {

using testing::indexBytes;
using testing::IndexEntry;
using testing::messageBytes;
using testing::MessageEntry;

class RecordingProgress final : public ProgressHook {
 public:
  void showRecordsLeft(std::int64_t from, std::int64_t to) override {
    for (std::int64_t left = from; left >= to; --left) recordsLeft_.push_back(left);
  }
  void showEntryNumber(std::int64_t) override {}
  std::vector<std::int64_t> recordsLeft_;
};

std::string padded(std::string name) { return name + std::string(25 - name.size(), ' '); }

/// A scan of the given records with the given settings, on an in-memory base.
struct Scan {
  Scan(std::string index, std::string messages, std::string board = "Main",
       NameSelector selector = NameSelector::kLogonName) {
    platform.putFile("CORV.INX", std::move(index));
    platform.putFile("CORV.DAT", std::move(messages));
    settings.boardName = std::move(board);
    settings.nameSelector = selector;
  }
  Scan(const std::vector<IndexEntry>& index, const std::vector<MessageEntry>& messages,
       std::string board = "Main", NameSelector selector = NameSelector::kLogonName)
      : Scan(indexBytes(index), messageBytes(messages), std::move(board), selector) {}

  TallyTable run() {
    MessageBase base = MessageBase::open(platform);
    TallyTable table = tallyMessages(base, base.indexRecordCount(), settings, progress);
    EXPECT_EQ(platform.openFiles(), 2) << "the base is left to its owner to close";
    return table;
  }
  std::size_t messageReads() const {
    return static_cast<std::size_t>(
        std::count_if(platform.reads().begin(), platform.reads().end(),
                      [](const auto& read) { return read.first.ends_with(".DAT"); }));
  }

  FakePlatform platform;
  ScanSettings settings;
  RecordingProgress progress;
};

TEST(Scan, ReportsTheRecordsLeftBeforeEachWholeRecord) {
  Scan empty(std::string(78, ' '), "");
  EXPECT_TRUE(empty.run().empty());
  EXPECT_TRUE(empty.progress.recordsLeft_.empty());

  Scan three(indexBytes({{.logonName = "A"}, {.logonName = "B"}, {.logonName = "C"}}) +
                 std::string(40, 'x'),
             messageBytes({{.board = "Main"}}));
  EXPECT_EQ(three.run().size(), 3u);
  EXPECT_EQ(three.progress.recordsLeft_, (std::vector<std::int64_t>{2, 1, 0}));
}

TEST(Scan, FirstFormOfANameIsKeptAndOthersAddToIt) {
  Scan scan({{.logonName = "alice"},
             {.logonName = "Bob"},
             {.logonName = "ALICE   "},
             {.logonName = " Bob"},
             {.logonName = "BOB"}},
            {{.board = "Main"}});
  EXPECT_EQ(scan.run(),
            (TallyTable{{padded("alice"), 2}, {padded("Bob"), 2}, {padded(" Bob"), 1}}));
}

TEST(Scan, Filters) {
  const std::vector<MessageEntry> messages = {
      {.board = "Main"}, {.board = "Main", .messageStatus = 1}, {.board = "Other"}};
  const struct {
    const char* what;
    IndexEntry entry;
    bool counts;
    std::size_t messageReads;
  } cases[] = {
      {"qualifies", {.messageNumber = 1, .logonName = "Ann"}, true, 1},
      {"index status set", {.messageNumber = 1, .logonName = "Ann", .indexStatus = 1}, false, 0},
      {"negative index status",
       {.messageNumber = 1, .logonName = "Ann", .indexStatus = -1},
       false,
       0},
      {"five blanks", {.messageNumber = 1, .logonName = "     Ann"}, false, 0},
      {"all blank", {.messageNumber = 1, .logonName = ""}, false, 0},
      {"four blanks", {.messageNumber = 1, .logonName = "    Ann"}, true, 1},
      {"message status set", {.messageNumber = 2, .logonName = "Ann"}, false, 1},
      {"other board", {.messageNumber = 3, .logonName = "Ann"}, false, 1},
      {"beyond the message file", {.messageNumber = 4, .logonName = "Ann"}, false, 1},
  };
  for (const auto& c : cases) {
    Scan scan({c.entry}, messages);
    const TallyTable table = scan.run();
    EXPECT_EQ(table.size(), c.counts ? 1u : 0u) << c.what;
    EXPECT_EQ(scan.messageReads(), c.messageReads) << c.what;
  }
  Scan fourBlanks({{.logonName = "    Ann"}}, messages);
  EXPECT_EQ(fourBlanks.run().at(0).name, padded("    Ann"));
}

TEST(Scan, ANulIsNotABlank) {
  std::string index = indexBytes({{.logonName = ""}});
  index[kLogonNameOffset] = '\0';
  Scan scan(index, messageBytes({{.board = "Main"}}));
  EXPECT_EQ(scan.run().size(), 1u);
}

TEST(Scan, BoardComparison) {
  const struct {
    std::string board;
    std::string messageBoard;
    bool agrees;
  } cases[] = {
      {"Main", "MAIN", true},
      {"main   ", "Main", true},
      {"Main", " MAIN", false},
      {"Main Hall", "MAIN  HALL", false},
      {"", "", true},  // an empty board name agrees only with a board of blanks
      {"", "x", false},
      {std::string(35, 'B'), std::string(35, 'b'), true},
      {std::string(36, 'B'), std::string(35, 'B'), false},
      {"K\xe4se", "K\xc4SE", false},  // only a to z change case
      {"az AZ", "AZ az", true},
      // Bytes that differ from each other in the case bit alone, and are no letters.
      {"[@^", "{`~", false},
      {"{`~", "[@^", false},
      {"\xc1", "\xe1", false},
      {"A!", "a\x01", false},
  };
  for (const auto& c : cases) {
    Scan scan({{.logonName = "Ann"}}, {{.board = c.messageBoard}}, c.board);
    EXPECT_EQ(scan.run().size(), c.agrees ? 1u : 0u) << c.board << " / " << c.messageBoard;
  }
  // A record past the end of the message file has a board of NUL bytes.
  Scan pastTheEnd({{.messageNumber = 9, .logonName = "Ann"}}, {{.board = ""}}, "");
  EXPECT_TRUE(pastTheEnd.run().empty());
  // Far past it, read from the cache after a record of the board: it counts nothing.
  Scan farPast(
      {{.messageNumber = 1, .logonName = "Ann"}, {.messageNumber = 30000, .logonName = "Bob"}},
      std::vector<MessageEntry>(400, {.board = "MAIN"}));
  const TallyTable counted = farPast.run();
  ASSERT_EQ(counted.size(), 1u);
  EXPECT_EQ(counted.begin()->count, 1);
}

TEST(Scan, SelectorTwoCountsTheAltName) {
  Scan scan({{.logonName = "Ann", .altName = "Nancy"},
             {.logonName = "     Ann", .altName = "Nancy"},  // still excluded by the logon name
             {.logonName = "Ann", .altName = "NANCY"},
             {.logonName = "Bob", .altName = ""},
             {.logonName = "Carl", .altName = "  "}},
            {{.board = "Main"}}, "Main", NameSelector::kAltName);
  EXPECT_EQ(scan.run(), (TallyTable{{padded("Nancy"), 2}, {std::string(25, ' '), 2}}));
}

TEST(Scan, EachIndexRecordCountsEvenForOneMessage) {
  Scan scan({{.messageNumber = 1, .logonName = "Ann"}, {.messageNumber = 1, .logonName = "ann"}},
            {{.board = "Main"}});
  EXPECT_EQ(scan.run(), (TallyTable{{padded("Ann"), 2}}));
}

TEST(Scan, BadRecordNumberComesAfterTheCountdownOfItsRecord) {
  for (std::int16_t number : {std::int16_t{0}, std::int16_t{-1}}) {
    Scan scan(
        {{.logonName = "Ann"}, {.messageNumber = number, .logonName = "Bob"}, {.logonName = "C"}},
        {{.board = "Main"}});
    expectFailure([&] { scan.run(); }, "Bad record number");
    EXPECT_EQ(scan.progress.recordsLeft_, (std::vector<std::int64_t>{2, 1}));
  }
  // A bad number behind a failed index test is never looked at.
  Scan skipped({{.messageNumber = 0, .logonName = "Bob", .indexStatus = 1}}, {});
  EXPECT_TRUE(skipped.run().empty());
}

// The lookup and the ordering as first described: a linear search that trims and upper-cases
// both sides, and an exchange sort.
TallyTable referenceTally(const std::vector<IndexEntry>& index) {
  TallyTable table;
  std::vector<std::string> keys;  // trimmed and upper-cased once, to keep the test quick
  for (const IndexEntry& entry : index) {
    if (entry.indexStatus != 0 || padded(entry.logonName).substr(0, 5) == "     ") continue;
    const std::string name = padded(entry.logonName);
    const std::string key = upperAscii(trimRight(name));
    std::size_t j = 0;
    while (j < keys.size() && keys[j] != key) ++j;
    if (j < keys.size()) {
      ++table[j].count;
    } else {
      table.push_back({name, 1});
      keys.push_back(key);
    }
  }
  for (std::size_t i = 0; i + 1 < table.size(); ++i) {
    for (std::size_t j = table.size() - 1; j > i; --j) {
      if (compareText(table[j - 1].name, table[j].name) > 0) std::swap(table[j - 1], table[j]);
    }
  }
  return table;
}

TEST(Scan, LargeBaseMatchesTheLinearLookupAndTheExchangeSort) {
  std::mt19937 random(20261223);
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  std::vector<std::string> names;
  for (int i = 0; i < 6000; ++i) {
    // Three letters make each name distinct; the rest mixes case, blanks and odd bytes.
    std::string name = {static_cast<char>('a' + i % 26), static_cast<char>('a' + i / 26 % 26),
                        static_cast<char>('a' + i / 676)};
    if (pick(5) == 0) name.insert(name.begin(), ' ');
    const std::size_t length = pick(18);
    for (std::size_t k = 0; k < length; ++k) name += "aAbBzZ -.\x01\xe9"[pick(11)];
    names.push_back(name);
  }
  std::vector<IndexEntry> index;
  for (int i = 0; i < 40000; ++i) {
    std::string name = names[i < 6000 ? static_cast<std::size_t>(i) : pick(names.size())];
    for (char& c : name) {
      if (pick(2) && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    name += std::string(pick(25 - name.size() + 1), ' ');
    index.push_back({.messageNumber = 1,
                     .logonName = name,
                     .indexStatus = static_cast<std::int16_t>(i >= 6000 && pick(10) == 0)});
  }
  Scan scan(index, {{.board = "Main"}});
  TallyTable table = scan.run();
  orderTally(table);
  const TallyTable reference = referenceTally(index);
  EXPECT_EQ(reference.size(), 6000u);
  EXPECT_TRUE(table == reference);
}

// --- The scan in blocks: index records a block at a time, their message records together ------

/// The countdown values of a scan of `records` index records up to and including record i.
std::vector<std::int64_t> countdownThrough(std::int64_t records, std::int64_t i) {
  std::vector<std::int64_t> values;
  for (std::int64_t k = 1; k <= i; ++k) values.push_back(records - k);
  return values;
}

TEST(Scan, ManyNamesGiveTheSameTallyAsOneLookupAtATime) {
  // Enough names that later blocks queue their lookups: every form of a name counts for the
  // first, names first met in a late block keep their order, records that do not count are
  // passed over, and a bad record number in a late block still ends the scan at its record.
  std::mt19937 random(2027);
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  const std::vector<MessageEntry> messages = {{.board = "Main"},
                                              {.board = "Other"},
                                              {.board = "main"},
                                              {.board = "Main", .messageStatus = 1}};
  for (const NameSelector selector : {NameSelector::kLogonName, NameSelector::kAltName}) {
    std::vector<IndexEntry> index;
    TallyTable expected;
    std::unordered_map<std::string, std::size_t> entryOf;  // by the name upper-cased
    const auto records = static_cast<std::size_t>(3 * kScanBlockRecords + 100);
    for (std::size_t i = 0; i < records; ++i) {
      // The first block brings 20,000 names; later ones mostly count them again.
      const std::size_t which = i < 20000 ? i : pick(pick(8) == 0 ? 30000 : 20000);
      std::string name = "Name " + std::to_string(which);
      for (char& c : name) {
        if (pick(2) && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      }
      const IndexEntry entry = {
          .messageNumber = static_cast<std::int16_t>(i < 20000 ? 1 : 1 + pick(4)),
          .logonName = selector == NameSelector::kLogonName ? name : "Logon",
          .altName = selector == NameSelector::kAltName ? name : "Alt",
          .indexStatus = static_cast<std::int16_t>(i >= 20000 && pick(9) == 0)};
      index.push_back(entry);
      if (entry.indexStatus != 0 || entry.messageNumber == 2 || entry.messageNumber == 4) continue;
      const auto [found, added] = entryOf.try_emplace(upperAscii(name), expected.size());
      if (added) {
        expected.push_back({padded(name), 1});
      } else {
        ++expected[found->second].count;
      }
    }
    Scan scan(index, messages, "Main", selector);
    EXPECT_TRUE(scan.run() == expected);
    EXPECT_GT(expected.size(), 20000u);

    const auto bad = static_cast<std::size_t>(2 * kScanBlockRecords + 50);
    index[bad - 1] = {.messageNumber = 0, .logonName = "Ann", .altName = "Ann"};
    Scan failing(index, messages, "Main", selector);
    expectFailure([&] { failing.run(); }, message::kBadRecordNumber);
    EXPECT_EQ(failing.progress.recordsLeft_,
              countdownThrough(static_cast<std::int64_t>(records), static_cast<std::int64_t>(bad)));
  }
}

TEST(Scan, ABadRecordNumberEndsTheScanAtItsOwnCountdownInAnyBlock) {
  // In the first block, in a later one, and as the first record of a block.
  for (const std::int64_t bad : {std::int64_t{5}, kScanBlockRecords + 3, kScanBlockRecords + 1}) {
    std::vector<IndexEntry> index(static_cast<std::size_t>(kScanBlockRecords + 10),
                                  IndexEntry{.messageNumber = 1, .logonName = "Ann"});
    index[static_cast<std::size_t>(bad - 1)].messageNumber = -1;
    Scan scan(index, {{.board = "Main"}});
    try {
      scan.run();
      ADD_FAILURE() << "no failure for record " << bad;
    } catch (const Failure& failure) {
      EXPECT_STREQ(failure.what(), "Bad record number");
      EXPECT_EQ(failure.addressText(), "2000:0050");
    }
    const auto records = static_cast<std::int64_t>(index.size());
    EXPECT_EQ(scan.progress.recordsLeft_, countdownThrough(records, bad)) << bad;
  }
}

TEST(Scan, AMessageRecordIsReadOnceAndCountsForEveryIndexRecordThatNamesIt) {
  const auto records = static_cast<std::size_t>(2 * kScanBlockRecords + 7);
  std::vector<IndexEntry> index(records, IndexEntry{.messageNumber = 2, .logonName = "ann"});
  index[0].logonName = "Ann";
  index[records - 1].messageNumber = 1;  // off the board, first needed in the last block
  Scan scan(index, {{.board = "Other"}, {.board = "Main"}});
  EXPECT_EQ(scan.run(), (TallyTable{{padded("Ann"), static_cast<std::int64_t>(records - 1)}}));
  EXPECT_EQ(scan.messageReads(), 2u);
  EXPECT_EQ(scan.progress.recordsLeft_, countdownThrough(static_cast<std::int64_t>(records),
                                                         static_cast<std::int64_t>(records)));
}

TEST(Scan, AMessageFileThatShrinksBetweenBlocksIsReadAsItStands) {
  // Message record 2 is first needed in the second block, after the file has lost it: it reads
  // as zero bytes and does not count. Record 1, judged in the first block, keeps its verdict.
  std::vector<IndexEntry> index(static_cast<std::size_t>(kScanBlockRecords + 2),
                                IndexEntry{.messageNumber = 1, .logonName = "Ann"});
  index.back() = {.messageNumber = 2, .logonName = "Bob"};
  Scan scan(index, {{.board = "Main"}, {.board = "Main"}});
  int indexReads = 0;
  scan.platform.onRead([&](const std::string& path) {
    if (path.ends_with("INX") && ++indexReads == 2) {
      scan.platform.rewriteFile("CORV.DAT", messageBytes({{.board = "Main"}}).substr(0, 700));
    }
  });
  EXPECT_EQ(scan.run(), (TallyTable{{padded("Ann"), kScanBlockRecords + 1}}));
}

TEST(Scan, AFailedMessageReadEndsTheScanAtTheFirstRecordThatNeedsIt) {
  // Records 1 and 2 are read together, record 500 alone: that second read fails. The scan
  // still counts index records 1 and 2, and fails at index record 3, the first to need 500.
  std::vector<MessageEntry> messages(600, MessageEntry{.board = "Main"});
  Scan scan({{.messageNumber = 2, .logonName = "Ann"},
             {.messageNumber = 1, .logonName = "Bob"},
             {.messageNumber = 500, .logonName = "Cy"},
             {.messageNumber = 1, .logonName = "Di"}},
            messages);
  scan.platform.failCall(FakeCall::kRead, "CORV.DAT", "Device I/O error", 1);
  try {
    scan.run();
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(), "Device I/O error");
    EXPECT_EQ(failure.addressText(), "2000:0050");
  }
  EXPECT_EQ(scan.progress.recordsLeft_, (std::vector<std::int64_t>{3, 2, 1}));
}

TEST(Scan, AMessageFileNotInTheCacheGivesTheVerdictsOfACachedOne) {
  // Three blocks of index records naming scattered messages on two boards, some deleted: each
  // block wants fewer than one in four of the records it spans.
  std::mt19937 random(16);
  std::vector<MessageEntry> messages;
  for (int n = 0; n < 20000; ++n) {
    messages.push_back({.board = random() % 3 ? "Main" : "Other",
                        .messageStatus = static_cast<std::int16_t>(random() % 5 == 0)});
  }
  std::vector<IndexEntry> index;
  for (int i = 0; i < 40000; ++i) {
    index.push_back({.messageNumber = static_cast<std::int16_t>(1 + random() % 20000),
                     .logonName = "Caller " + std::to_string(random() % 500),
                     .indexStatus = static_cast<std::int16_t>(random() % 7 != 0)});
  }
  Scan warm(index, messages);
  const TallyTable expected = warm.run();
  ASSERT_GT(expected.size(), 400u);
  // With reads that do not wait, each block reads its span through in order, the records
  // between the wanted ones along; without, record by record as when cached.
  for (const bool cachedReads : {true, false}) {
    Scan cold(index, messages);
    cold.platform.evictFromCache("CORV.DAT");
    cold.platform.setCachedReads(cachedReads);
    EXPECT_EQ(cold.run(), expected) << cachedReads;
    EXPECT_EQ(cold.progress.recordsLeft_, warm.progress.recordsLeft_);
    const auto reads = [](const FakePlatform& platform) {
      return std::count_if(platform.reads().begin(), platform.reads().end(),
                           [](const auto& read) { return read.first.ends_with("CORV.DAT"); });
    };
    if (cachedReads) {
      EXPECT_LT(reads(cold.platform), reads(warm.platform) / 4);
    } else {
      EXPECT_EQ(reads(cold.platform), reads(warm.platform));
    }
  }
}

TEST(Scan, AFailedIndexReadComesAfterTheCountdownOfTheFirstRecordOfItsBlock) {
  std::vector<IndexEntry> index(static_cast<std::size_t>(kScanBlockRecords + 4),
                                IndexEntry{.messageNumber = 1, .logonName = "Ann"});
  Scan scan(index, {{.board = "Main"}});
  scan.platform.failCall(FakeCall::kRead, "CORV.INX", "Device I/O error", 1);
  expectFailure([&] { scan.run(); }, "Device I/O error");
  EXPECT_EQ(scan.progress.recordsLeft_,
            countdownThrough(static_cast<std::int64_t>(index.size()), kScanBlockRecords + 1));
}

}  // namespace
}  // namespace corvwait
