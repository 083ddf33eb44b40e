#include "msgbase/message_base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>

#include "support/expect_failure.h"
#include "support/fake_platform.h"
#include "support/message_base_builder.h"
#include "support/record_reading.h"

namespace corvwait {
namespace {

using testing::indexBytes;
using testing::IndexRecord;
using testing::messageBytes;
using testing::MessageRecord;

TEST(MessageBase, MissingFilesAreCreatedEmptyAndStay) {
  FakePlatform platform;
  {
    MessageBase base = MessageBase::open(platform);
    EXPECT_EQ(base.indexRecordCount(), 0);
    EXPECT_EQ(testing::readMessageRecord(base, 1).bytes, MessageRecord{}.bytes);
  }
  EXPECT_TRUE(platform.hasFile("CORV.INX"));
  EXPECT_TRUE(platform.hasFile("CORV.DAT"));
  EXPECT_EQ(platform.fileBytes("CORV.INX"), "");
  EXPECT_EQ(platform.openFiles(), 0);
}

TEST(MessageBase, CountsWholeIndexRecordsOnly) {
  const struct {
    std::size_t bytes;
    std::int64_t records;
  } cases[] = {{0, 0}, {78, 0}, {79, 1}, {157, 1}, {158, 2}, {79 * 40000 + 40, 40000}};
  for (const auto& c : cases) {
    FakePlatform platform;
    platform.putFile("CORV.INX", std::string(c.bytes, 'x'));
    MessageBase base = MessageBase::open(platform);
    EXPECT_EQ(base.indexRecordCount(), c.records) << c.bytes;
  }
}

TEST(MessageBase, DecodesTheIndexFields) {
  FakePlatform platform;
  platform.putFile(
      "CORV.INX",
      indexBytes(
          {{.messageNumber = 7, .logonName = "Ann", .altName = "A"},
           {.messageNumber = -1, .logonName = "     Bo", .altName = "", .indexStatus = 0x1234}}));
  MessageBase base = MessageBase::open(platform);
  const IndexRecord first = testing::readIndexRecord(base, 1);
  EXPECT_EQ(first.indexStatus(), 0);
  EXPECT_EQ(first.messageNumber(), 7);
  EXPECT_EQ(first.logonName(), std::string("Ann").append(22, ' '));
  EXPECT_EQ(first.altName(), std::string("A").append(24, ' '));
  EXPECT_FALSE(first.logonNameStartsBlank());
  const IndexRecord second = testing::readIndexRecord(base, 2);
  EXPECT_EQ(second.indexStatus(), 0x1234);
  EXPECT_EQ(second.messageNumber(), -1);  // 65535 as stored
  EXPECT_TRUE(second.logonNameStartsBlank());
}

TEST(MessageBase, BytesPastTheEndReadAsZero) {
  FakePlatform platform;
  std::string index = indexBytes({{.messageNumber = 3, .logonName = "Cut"}});
  platform.putFile("CORV.INX", index.substr(0, 40));
  std::string messages = messageBytes({{.board = "Main"}});
  platform.putFile("CORV.DAT", messages.substr(0, 1310));
  MessageBase base = MessageBase::open(platform);

  const IndexRecord cut = testing::readIndexRecord(base, 1);
  EXPECT_EQ(cut.messageNumber(), 3);
  EXPECT_EQ(cut.logonName(), std::string("Cut") + std::string(8, ' ') + std::string(14, '\0'));
  EXPECT_EQ(testing::readIndexRecord(base, 5).bytes, IndexRecord{}.bytes);

  const MessageRecord partial = testing::readMessageRecord(base, 1);
  EXPECT_EQ(partial.messageBoard(), "Main     " + std::string(26, '\0'));
  EXPECT_EQ(testing::readMessageRecord(base, 2).bytes, MessageRecord{}.bytes);
  EXPECT_EQ(testing::readMessageRecord(base, 32767).messageStatus(), 0);
}

TEST(MessageBase, RecordNumbersBelowOneAreRefused) {
  FakePlatform platform;
  platform.putFile("CORV.DAT", messageBytes({{.board = "Main"}}));
  MessageBase base = MessageBase::open(platform);
  for (std::int64_t n : {0, -1, -32768}) {
    expectFailure([&] { testing::readMessageRecord(base, n); }, "Bad record number");
    try {
      testing::readMessageRecord(base, n);
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.addressText(), "2000:0050");
    }
  }
  EXPECT_TRUE(platform.reads().empty()) << "nothing is read for a refused number";
}

TEST(MessageBase, OpenRefusalsEndTheRun) {
  {
    FakePlatform platform;
    platform.putFile("CORV.INX", "");
    platform.refuseAccess("CORV.INX", Access::kReadWrite, "Path/File access error");
    expectFailure([&] { MessageBase::open(platform); }, "Path/File access error");
    EXPECT_FALSE(platform.hasFile("CORV.DAT")) << "the index is opened first";
  }
  {
    FakePlatform platform;
    platform.putFile("corv.dat", "");
    platform.failCall(FakeCall::kOpen, "CORV.DAT", "Permission denied");
    expectFailure([&] { MessageBase::open(platform); }, "Permission denied");
    EXPECT_EQ(platform.openFiles(), 0);
  }
}

TEST(MessageBase, AFileThatShrinksDuringTheScanReadsAsZero) {
  FakePlatform platform;
  platform.putFile("CORV.DAT", messageBytes({{.board = "Main"}, {.board = "Main"}}));
  MessageBase base = MessageBase::open(platform);
  EXPECT_EQ(testing::readMessageRecord(base, 2).messageBoard(), "Main" + std::string(31, ' '));
  platform.rewriteFile("CORV.DAT", messageBytes({{.board = "Main"}}).substr(0, 100));
  EXPECT_EQ(testing::readMessageRecord(base, 2).bytes, MessageRecord{}.bytes);
  EXPECT_EQ(testing::readMessageRecord(base, 1).messageBoard(), std::string(35, '\0'));
}

// --- Message records read as a batch, in file order through a block --------------------------

/// What a batch handed over: each record's number and board (trailing blanks dropped), or the
/// failure of its read.
class RecordingVisitor final : public MessageRecordVisitor {
 public:
  void visit(std::int64_t number, const MessageRecordView& record) override {
    seen.emplace_back(number, std::string(trimRight(record.messageBoard())));
  }
  void refused(std::int64_t number, const Failure& failure) override {
    seen.emplace_back(number,
                      std::string("refused: ") + failure.what() + " at " + failure.addressText());
  }
  std::vector<std::pair<std::int64_t, std::string>> seen;
};

/// "B" followed by n. Appended, not `numberedBoard(n)`, which GCC 12 warns about with
/// a false -Wrestrict once inlined.
std::string numberedBoard(std::int64_t n) {
  std::string board = "B";
  board += std::to_string(n);
  return board;
}

/// A message file whose record n belongs to board numberedBoard(n).
std::string numberedMessages(int records) {
  std::vector<testing::MessageEntry> entries;
  for (int n = 1; n <= records; ++n) entries.push_back({.board = numberedBoard(n)});
  return messageBytes(entries);
}

std::vector<std::uint64_t> messageReadOffsets(const FakePlatform& platform) {
  std::vector<std::uint64_t> offsets;
  for (const auto& [path, offset] : platform.reads()) {
    if (path.ends_with("DAT")) offsets.push_back(offset);
  }
  return offsets;
}

TEST(MessageBase, ABatchReadsCloseRecordsTogetherAndHandsOverEveryRecordItRead) {
  FakePlatform platform;
  platform.putFile("CORV.DAT", numberedMessages(400));
  MessageBase base = MessageBase::open(platform);
  constexpr std::int64_t kFar = 7 + ReadPlan::kGapRecords + 2;  // one gap too many
  const std::vector<std::int64_t> wanted = {2, 3, 7, kFar, 300};
  RecordingVisitor visitor;
  base.readMessageRecords(wanted, visitor);

  EXPECT_EQ(messageReadOffsets(platform),
            (std::vector<std::uint64_t>{1 * 1365, (kFar - 1) * 1365, 299 * 1365}));
  std::vector<std::pair<std::int64_t, std::string>> expected;
  for (std::int64_t n : {2, 3, 4, 5, 6, 7}) expected.emplace_back(n, numberedBoard(n));
  expected.emplace_back(kFar, numberedBoard(kFar));
  expected.emplace_back(300, "B300");
  EXPECT_EQ(visitor.seen, expected) << "the records between 3 and 7 are read along";
}

TEST(MessageBase, OneReadOfABatchCoversAtMostOneBlock) {
  FakePlatform platform;
  platform.putFile("CORV.DAT", numberedMessages(1000));
  MessageBase base = MessageBase::open(platform);
  std::vector<std::int64_t> wanted;
  for (std::int64_t n = 1; n <= 1000; n += 3) wanted.push_back(n);
  RecordingVisitor visitor;
  base.readMessageRecords(wanted, visitor);

  const auto offsets = messageReadOffsets(platform);
  ASSERT_GE(offsets.size(), 2u);
  for (std::size_t i = 1; i < offsets.size(); ++i) {
    EXPECT_LE(offsets[i] - offsets[i - 1], ReadPlan::kBlockRecords * 1365);
  }
  // In file order, each record once and as stored, every wanted one among them.
  std::set<std::int64_t> handed;
  for (std::size_t i = 0; i < visitor.seen.size(); ++i) {
    const auto& [n, board] = visitor.seen[i];
    if (i > 0) {
      EXPECT_GT(n, visitor.seen[i - 1].first);
    }
    EXPECT_EQ(board, numberedBoard(n));
    handed.insert(n);
  }
  for (std::int64_t n : wanted) EXPECT_TRUE(handed.contains(n)) << n;
}

TEST(MessageBase, ABatchReadsEachBlockAsTheFileStandsThen) {
  // The file shrinks between the batch's two reads: the later records read as zero bytes, as
  // a record past the end always does, and nothing breaks.
  FakePlatform platform;
  platform.putFile("CORV.DAT", numberedMessages(400));
  int messageReads = 0;
  platform.onRead([&](const std::string& path) {
    if (path.ends_with("DAT") && ++messageReads == 2) {
      platform.rewriteFile("CORV.DAT", numberedMessages(400).substr(0, 299 * 1365 + 1310));
    }
  });
  MessageBase base = MessageBase::open(platform);
  RecordingVisitor visitor;
  base.readMessageRecords(std::vector<std::int64_t>{1, 300, 301}, visitor);
  EXPECT_EQ(visitor.seen, (std::vector<std::pair<std::int64_t, std::string>>{
                              {1, "B1"},
                              {300, "B300" + std::string(5, ' ') + std::string(26, '\0')},
                              {301, std::string(35, '\0')}}));
}

TEST(MessageBase, ARefusedReadOfABatchReachesEveryWantedRecordItHeld) {
  FakePlatform platform;
  platform.putFile("CORV.DAT", numberedMessages(400));
  platform.failCall(FakeCall::kRead, "CORV.DAT", "Device I/O error", 1);
  MessageBase base = MessageBase::open(platform);
  RecordingVisitor visitor;
  base.readMessageRecords(std::vector<std::int64_t>{1, 100, 102, 300}, visitor);
  const std::string refused = "refused: Device I/O error at 2000:0050";
  EXPECT_EQ(visitor.seen, (std::vector<std::pair<std::int64_t, std::string>>{
                              {1, "B1"}, {100, refused}, {102, refused}, {300, "B300"}}))
      << "the record read along between 100 and 102 is not handed over; the batch goes on";
}

// --- A batch on a message file that is not in the system's file cache ------------------------

/// Every `step`th of 8,000 records (10.9 MB), from record 3: a sparse batch.
std::vector<std::int64_t> sparseWanted(std::int64_t step) {
  std::vector<std::int64_t> wanted;
  for (std::int64_t n = 3; n <= 8000; n += step) wanted.push_back(n);
  return wanted;
}

/// The verdicts on the wanted records alone, in the order seen.
std::vector<std::pair<std::int64_t, std::string>> seenOf(const RecordingVisitor& visitor,
                                                         const std::vector<std::int64_t>& wanted) {
  std::vector<std::pair<std::int64_t, std::string>> seen;
  for (const auto& entry : visitor.seen) {
    if (std::binary_search(wanted.begin(), wanted.end(), entry.first)) seen.push_back(entry);
  }
  return seen;
}

TEST(MessageBase, AColdSparseBatchIsReadThroughInOrderUnlessItIsVerySparse) {
  // Every 25th record is one in 25, dense enough to read through; every 100th is not (see
  // kSweptBatchSpan). Without reads that do not wait nothing tells that the file is not cached.
  const struct {
    std::int64_t step;
    bool cachedReads;
    bool sweeps;
    std::size_t reads;  // Of CORV.DAT, cached reads included, when it does not sweep.
  } cases[] = {
      {25, true, true, 0},
      {25, false, false, 320},
      {100, true, false, 80 + 3},  // Asked again once a window of 4 MiB (3,072 records) is past.
      {100, false, false, 80},
  };
  for (const auto& c : cases) {
    const std::vector<std::int64_t> wanted = sparseWanted(c.step);
    const std::string what = "every " + std::to_string(c.step) + "th, cached reads " +
                             (c.cachedReads ? "work" : "do not work");
    RecordingVisitor warm;
    {
      FakePlatform platform;
      platform.putFile("CORV.DAT", numberedMessages(8000));
      MessageBase base = MessageBase::open(platform);
      base.readMessageRecords(wanted, warm);
      EXPECT_EQ(messageReadOffsets(platform).size(), wanted.size()) << what << ": one per record";
      EXPECT_EQ(platform.readsThatWaited(), 0) << what;
    }
    FakePlatform platform;
    platform.putFile("CORV.DAT", numberedMessages(8000));
    platform.evictFromCache("CORV.DAT");
    platform.setCachedReads(c.cachedReads);
    MessageBase base = MessageBase::open(platform);
    RecordingVisitor cold;
    base.readMessageRecords(wanted, cold);
    EXPECT_EQ(seenOf(cold, wanted), warm.seen) << what;
    const auto offsets = messageReadOffsets(platform);
    EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end())) << what << ": file order";
    if (!c.sweeps) {
      EXPECT_EQ(cold.seen, warm.seen) << what << ": nothing read along";
      EXPECT_EQ(offsets.size(), c.reads) << what;
      EXPECT_EQ(platform.readsThatWaited(), static_cast<int>(wanted.size())) << what;
      continue;
    }
    // The cached read of the first record finds it missing; from there on every record up to
    // the last wanted one is read once, each read starting where the one before ended.
    std::vector<std::int64_t> numbers;
    for (const auto& entry : cold.seen) numbers.push_back(entry.first);
    std::vector<std::int64_t> every(static_cast<std::size_t>(wanted.back() - wanted.front() + 1));
    std::iota(every.begin(), every.end(), wanted.front());
    EXPECT_EQ(numbers, every) << what;
    ASSERT_GE(offsets.size(), 2u) << what;
    EXPECT_EQ(offsets[0], offsets[1]) << what;
    for (std::size_t k = 2; k < offsets.size(); ++k) {
      EXPECT_LE(offsets[k] - offsets[k - 1], ReadPlan::kBlockRecords * 1365) << what;
    }
    EXPECT_EQ(platform.readsThatWaited(), static_cast<int>(offsets.size()) - 1) << what;
  }
}

TEST(MessageBase, ARefusedReadOfASweepIsNeitherReadAgainNorLeftOut) {
  // The cached read and the first read of the sweep go through; the second is refused.
  const std::vector<std::int64_t> wanted = sparseWanted(25);
  FakePlatform platform;
  platform.putFile("CORV.DAT", numberedMessages(8000));
  platform.evictFromCache("CORV.DAT");
  platform.failCall(FakeCall::kRead, "CORV.DAT", "Device I/O error", 2);
  MessageBase base = MessageBase::open(platform);
  RecordingVisitor visitor;
  base.readMessageRecords(wanted, visitor);
  std::vector<std::int64_t> numbers;
  std::vector<std::int64_t> refused;
  for (const auto& [number, text] : visitor.seen) {
    numbers.push_back(number);
    if (text.starts_with("refused: Device I/O error")) refused.push_back(number);
  }
  EXPECT_TRUE(std::adjacent_find(numbers.begin(), numbers.end(), std::greater_equal<>()) ==
              numbers.end())
      << "every record once, in file order";
  ASSERT_FALSE(refused.empty());
  for (const std::int64_t n : refused) {
    EXPECT_TRUE(std::binary_search(wanted.begin(), wanted.end(), n)) << n;
  }
  for (const std::int64_t n : wanted) {
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), n), numbers.end()) << n;
  }
}

TEST(MessageBase, AColdDenseBatchLeavesTheReadAheadToTheSystem) {
  // Every record in order: the system's own read-ahead serves these reads.
  std::vector<std::int64_t> wanted;
  for (std::int64_t n = 1; n <= 8000; ++n) wanted.push_back(n);
  FakePlatform platform;
  platform.putFile("CORV.DAT", numberedMessages(8000));
  platform.evictFromCache("CORV.DAT");
  MessageBase base = MessageBase::open(platform);
  RecordingVisitor visitor;
  base.readMessageRecords(wanted, visitor);
  EXPECT_EQ(visitor.seen.size(), 8000u);
  const auto blocks =
      static_cast<std::size_t>((8000 + ReadPlan::kBlockRecords - 1) / ReadPlan::kBlockRecords);
  EXPECT_EQ(messageReadOffsets(platform).size(), blocks) << "no read asks the cache";
}

/// What a cold read of `wanted` from 8,000 records sees when, before the `shrinkBefore`th read
/// of the message file, the file comes to end in record 5000's board.
RecordingVisitor readColdWhileItShrinks(const std::vector<std::int64_t>& wanted, int shrinkBefore) {
  FakePlatform platform;
  platform.putFile("CORV.DAT", numberedMessages(8000));
  platform.evictFromCache("CORV.DAT");
  const std::string shrunk = numberedMessages(8000).substr(0, 4999 * 1365 + 1310);
  int messageReads = 0;
  platform.onRead([&](const std::string& path) {
    if (path.ends_with("DAT") && ++messageReads == shrinkBefore) {
      platform.rewriteFile("CORV.DAT", shrunk);
    }
  });
  MessageBase base = MessageBase::open(platform);
  RecordingVisitor visitor;
  base.readMessageRecords(wanted, visitor);
  return visitor;
}

TEST(MessageBase, AColdBatchReadsZerosPastAnEndThatShrankUnderIt) {
  const RecordingVisitor visitor = readColdWhileItShrinks({1, 5000, 5001, 7000}, 3);
  EXPECT_EQ(visitor.seen, (std::vector<std::pair<std::int64_t, std::string>>{
                              {1, "B1"},
                              {5000, "B5000" + std::string(4, ' ') + std::string(26, '\0')},
                              {5001, std::string(35, '\0')},
                              {7000, std::string(35, '\0')}}));
}

TEST(MessageBase, ASweepReadsZerosPastAnEndThatShrankUnderIt) {
  // Every 25th record sweeps; the file shrinks after its third read.
  const std::vector<std::int64_t> wanted = sparseWanted(25);
  const RecordingVisitor visitor = readColdWhileItShrinks(wanted, 4);
  const auto seen = seenOf(visitor, wanted);
  ASSERT_EQ(seen.size(), wanted.size());
  for (const auto& [n, board] : seen) {
    if (n < 5000) {
      EXPECT_EQ(board, numberedBoard(n)) << n;
    } else if (n > 5000) {
      EXPECT_EQ(board, std::string(35, '\0')) << n;
    }
  }
  EXPECT_EQ(visitor.seen.back().first, wanted.back()) << "read through to the last record";
}

TEST(MessageBase, ARefusedColdReadIsReportedAtItsOwnAddress) {
  // The first read of the batch is a cached one that stops short, the second the plain read
  // of its records; a refusal of either reaches the wanted records of that read alone.
  for (const int skip : {0, 1}) {
    FakePlatform platform;
    platform.putFile("CORV.DAT", numberedMessages(8000));
    platform.evictFromCache("CORV.DAT");
    platform.failCall(FakeCall::kRead, "CORV.DAT", "Device I/O error", skip);
    MessageBase base = MessageBase::open(platform);
    RecordingVisitor visitor;
    base.readMessageRecords(std::vector<std::int64_t>{1, 3, 7000}, visitor);
    const std::string refused = "refused: Device I/O error at 2000:0050";
    EXPECT_EQ(visitor.seen, (std::vector<std::pair<std::int64_t, std::string>>{
                                {1, refused}, {3, refused}, {7000, "B7000"}}))
        << "refused read " << skip + 1;
  }
}

TEST(MessageBase, ABatchAfterASweepReadsItsOwnRecords) {
  // The first batch sweeps from record 100 to 200; the next starts lower in the file.
  FakePlatform platform;
  platform.putFile("CORV.DAT", numberedMessages(400));
  platform.evictFromCache("CORV.DAT");
  MessageBase base = MessageBase::open(platform);
  RecordingVisitor swept;
  base.readMessageRecords(std::vector<std::int64_t>{100, 150, 200}, swept);
  ASSERT_EQ(swept.seen.size(), 101u) << "the first batch sweeps";
  EXPECT_EQ(swept.seen.back(), (std::pair<std::int64_t, std::string>{200, "B200"}));
  RecordingVisitor next;
  base.readMessageRecords(std::vector<std::int64_t>{5}, next);
  EXPECT_EQ(next.seen, (std::vector<std::pair<std::int64_t, std::string>>{{5, "B5"}}));
}

TEST(MessageBase, ARecordFarPastTheEndOfACachedFileReadsAsZeros) {
  FakePlatform platform;
  platform.putFile("CORV.DAT", numberedMessages(400));
  MessageBase base = MessageBase::open(platform);
  RecordingVisitor visitor;
  base.readMessageRecords(std::vector<std::int64_t>{1, 30000}, visitor);
  EXPECT_EQ(visitor.seen, (std::vector<std::pair<std::int64_t, std::string>>{
                              {1, "B1"}, {30000, std::string(35, '\0')}}));
  EXPECT_LE(messageReadOffsets(platform).size(), 3u) << "nothing is read through to it";
}

/// `count` records from record 1, each `step` after the one before but the last, which ends a
/// span of `span` records.
std::vector<std::int64_t> spread(std::int64_t count, std::int64_t step, std::int64_t span) {
  std::vector<std::int64_t> wanted;
  for (std::int64_t k = 0; k + 1 < count; ++k) wanted.push_back(1 + k * step);
  wanted.push_back(span);
  return wanted;
}

TEST(MessageBase, TheReadPatternAtItsThresholds) {
  // A batch asks the cache when it wants fewer than one in four of the records it spans; a
  // cold one reads its span through when it still wants one in 64 or more; a gap of at most
  // eight records is read along.
  const struct {
    const char* why;
    std::vector<std::int64_t> wanted;
    bool cold;
    bool asksTheCache;  // Its first read is a cached one.
    std::size_t seen;   // Records handed over, those read along included.
    std::size_t reads;  // Of CORV.DAT, cached reads included.
  } cases[] = {
      {"one in four", spread(50, 4, 200), true, false, 197, 2},  // 190 to 192 are not read.
      {"fewer than one in four", spread(50, 4, 201), true, true, 201, 0},
      {"one in 64", spread(10, 64, 640), true, true, 640, 0},
      {"fewer than one in 64", spread(10, 64, 641), true, true, 10, 0},
      {"a gap of eight records", {7, 16}, false, true, 10, 1},
      {"a gap of nine records", {7, 17}, false, true, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    FakePlatform platform;
    platform.putFile("CORV.DAT", numberedMessages(8000));
    if (c.cold) platform.evictFromCache("CORV.DAT");
    MessageBase base = MessageBase::open(platform);
    RecordingVisitor visitor;
    base.readMessageRecords(c.wanted, visitor);
    const auto offsets = messageReadOffsets(platform);
    const int plainReads = platform.readsThatWaited();
    EXPECT_EQ(visitor.seen.size(), c.seen);
    if (c.reads != 0) {
      EXPECT_EQ(offsets.size(), c.reads);
    }
    if (c.cold) {
      EXPECT_EQ(offsets.size() > static_cast<std::size_t>(plainReads), c.asksTheCache);
    }
    for (const auto& [n, board] : visitor.seen) EXPECT_EQ(board, numberedBoard(n)) << n;
  }
}

TEST(MessageBase, IndexBlocksReadAsOneReadWithZerosPastTheEnd) {
  FakePlatform platform;
  platform.putFile("CORV.INX", indexBytes({{.messageNumber = 1, .logonName = "Ann"},
                                           {.messageNumber = 2, .logonName = "Bob"},
                                           {.messageNumber = 3, .logonName = "Cy"}})
                                   .substr(0, 79 * 2 + 10));
  MessageBase base = MessageBase::open(platform);
  const auto block = base.readIndexBlock(2, 3);
  ASSERT_EQ(block.size(), 3u * 79);
  EXPECT_EQ(indexRecordIn(block, 0).logonName(), "Bob" + std::string(22, ' '));
  EXPECT_EQ(indexRecordIn(block, 1).messageNumber(), 3);
  EXPECT_EQ(indexRecordIn(block, 1).logonName(), std::string(25, '\0'));
  EXPECT_EQ(indexRecordIn(block, 2).messageNumber(), 0);
  EXPECT_EQ(platform.reads().size(), 1u);
}

}  // namespace
}  // namespace corvwait
