/*
 * Checks the census of boards against counts worked out by hand and against the scan itself. Two
 * tests put index and message files in a fake platform, count the boards, close the base, then run
 * the scan once for each board found, with that board configured, and expect equal counts. The
 * last test needs no files: it orders a handmade list by closeness and selects from it.
 */
#include "msgbase/board_census.h"

#include <gtest/gtest.h>

#include "base/progress_hook.h"
#include "msgbase/scan.h"
#include "support/fake_platform.h"
#include "support/message_base_builder.h"

namespace corvwait {
namespace {

using testing::indexBytes;
using testing::IndexEntry;
using testing::messageBytes;
using testing::MessageEntry;

std::vector<std::pair<Text, std::int64_t>> asPairs(const std::vector<BoardCount>& boards) {
  std::vector<std::pair<Text, std::int64_t>> pairs;
  for (const BoardCount& board : boards) pairs.emplace_back(board.name, board.count);
  return pairs;
}

// Opens a base of its own on the same files, then adds up the tally entries, since the scan splits
// a board's messages over entries while the census keeps one total.
std::int64_t scannedCount(FakePlatform& platform, const Text& board) {
  MessageBase base = MessageBase::open(platform);
  ScanSettings settings;
  settings.boardName = board;
  SilentProgress progress;
  std::int64_t waiting = 0;
  for (const TallyEntry& entry : tallyMessages(base, base.indexRecordCount(), settings, progress)) {
    waiting += entry.count;
  }
  return waiting;
}

// Night Owl BBS gets 3 from the index entries naming records 2, 1 and 1. Main gets Dee's alone:
// Eve fails on the index status, Fay on the blank start, and Gus on the message status of record
// 4.
TEST(BoardCensus, CountsEachBoardAsTheScanWouldCountItWhenConfigured) {
  FakePlatform platform;
  platform.putFile("CORV.DAT", messageBytes({
                                   {.board = "Night Owl BBS"},             // 1
                                   {.board = "night owl bbs   "},          // 2: the same board
                                   {.board = "Main"},                      // 3
                                   {.board = "Main", .messageStatus = 1},  // 4: not waiting
                                   {.board = ""},                          // 5: blank board
                                   {.board = " Main"},                     // 6: a board of its own
                               }));
  platform.putFile("CORV.INX",
                   indexBytes({
                       {.messageNumber = 2, .logonName = "Ann"},
                       {.messageNumber = 1, .logonName = "Bob"},
                       {.messageNumber = 1, .logonName = "Cy"},  // read once, counted twice
                       {.messageNumber = 3, .logonName = "Dee"},
                       {.messageNumber = 3, .logonName = "Eve", .indexStatus = 2},
                       {.messageNumber = 3, .logonName = "     Fay"},  // starts blank
                       {.messageNumber = 4, .logonName = "Gus"},
                       {.messageNumber = 5, .logonName = "Hal"},
                       {.messageNumber = 6, .logonName = "Ivy"},
                       {.messageNumber = 99, .logonName = "Jo"},  // past the file's end
                   }));
  MessageBase base = MessageBase::open(platform);
  const std::vector<BoardCount> boards = countBoards(base, base.indexRecordCount());
  base.close();
  // The spelling is that of record 1 although the index names record 2 first, because a batch is
  // read in file order. Record 99 reads as zero bytes, which are not blanks, so Jo adds nothing to
  // the blank board.
  EXPECT_EQ(asPairs(boards), (std::vector<std::pair<Text, std::int64_t>>{
                                 {"Night Owl BBS", 3}, {"Main", 1}, {"", 1}, {" Main", 1}}));
  for (const BoardCount& board : boards) {
    SCOPED_TRACE(board.name);
    EXPECT_EQ(scannedCount(platform, board.name), board.count);
  }
}

TEST(BoardCensus, AgreesWithTheScanAcrossIndexBlocks) {
  FakePlatform platform;
  const std::vector<std::string> names = {"Main", "Other", "Third", "main"};
  std::vector<MessageEntry> messages;
  for (int n = 0; n < 300; ++n) {
    messages.push_back({.board = names[static_cast<std::size_t>(n % 4)],
                        .messageStatus = static_cast<std::int16_t>(n % 7 == 0 ? 1 : 0)});
  }
  std::vector<IndexEntry> index;
  // The 1000 entries beyond the first scan block run through all 300 message records three times
  // over, so records 151 to 300 first turn up in the second block.
  const auto records = static_cast<int>(kScanBlockRecords) + 1000;
  for (int i = 0; i < records; ++i) {
    // The second block names records that the first did not, and some that it did.
    const int named = i < kScanBlockRecords ? 1 + i % 150 : 1 + i % 300;
    index.push_back({.messageNumber = static_cast<std::int16_t>(named),
                     .logonName = "Caller " + std::to_string(i % 50),
                     .indexStatus = static_cast<std::int16_t>(i % 11 == 0 ? 1 : 0)});
  }
  platform.putFile("CORV.DAT", messageBytes(messages));
  platform.putFile("CORV.INX", indexBytes(index));
  MessageBase base = MessageBase::open(platform);
  const std::vector<BoardCount> boards = countBoards(base, base.indexRecordCount());
  base.close();
  ASSERT_EQ(boards.size(), 3u) << "Main and main are one board";
  for (const BoardCount& board : boards) {
    SCOPED_TRACE(board.name);
    // Two counts of zero would agree without proving anything.
    EXPECT_GT(board.count, 0);
    EXPECT_EQ(scannedCount(platform, board.name), board.count);
  }
}

TEST(BoardCensus, ClosestBoardsComeFirstAndLineOneSelectsAsTheScanDoes) {
  std::vector<BoardCount> boards = {
      {"Main", 40}, {"Night Owl BBS", 31}, {"NIGHT SHIFT", 2}, {"Nightly", 2}, {"Night Owls", 31},
  };
  // With "night owl", Night Owl BBS and Night Owls share 9 characters, NIGHT SHIFT 6 (the blank
  // included), Nightly 5 and Main none, so Main comes last despite its 40 messages. The tie at 9
  // characters and 31 messages goes to the name whose next byte is lower: a blank before an s.
  orderByCloseness(boards, "night owl");
  EXPECT_EQ(asPairs(boards), (std::vector<std::pair<Text, std::int64_t>>{{"Night Owl BBS", 31},
                                                                         {"Night Owls", 31},
                                                                         {"NIGHT SHIFT", 2},
                                                                         {"Nightly", 2},
                                                                         {"Main", 40}}))
      << "common beginning, then count, then name";
  // Sharing the longest beginning puts a board first but does not select it; the whole name must
  // match.
  EXPECT_EQ(selectedBoard(boards, "night owl"), nullptr);
  const BoardCount* selected = selectedBoard(boards, "NIGHT OWL BBS  ");
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->name, "Night Owl BBS");
}

}  // namespace
}  // namespace corvwait
