/*
 * Counts, for each message board, the index entries that pass the index tests and lead to a
 * message record with status 0. The index is read block by block; the records a block names are
 * read through a visitor that notes each message's board, and then the block's entries are
 * counted. The resulting list can be ordered by likeness to a configured name or searched for the
 * board that name selects.
 */
#include "msgbase/board_census.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "base/failure.h"
#include "msgbase/scan.h"

namespace corvwait {
namespace {

/// How the scan's board test sees a board: trimmed and upper-cased.
Text boardKey(std::string_view board) { return upperAscii(trimRight(board)); }

/// A field of NUL bytes alone, as a record past the end of the file reads: no line 1 can name
/// it, since the configuration's NUL bytes are dropped.
bool holdsNoBoard(std::string_view trimmed) {
  // A field of blanks trims to nothing and does count as a board; without this test all_of would
  // be true for it.
  return !trimmed.empty() &&
         std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c == '\0'; });
}

/// Each message record's board, as an index into the census, once read.
class BoardsOfRecords final : public MessageRecordVisitor {
 public:
  // Both marks are negative, so that a value of 0 or more is a board's index.
  static constexpr int kUnread = -2;
  static constexpr int kCountsForNone = -1;

  explicit BoardsOfRecords(std::vector<BoardCount>& boards)
      : boards_(boards), boardOf_(static_cast<std::size_t>(kHighestMessageNumber) + 1, kUnread) {}

  // Checks no range: n must be from 0 to kHighestMessageNumber.
  int& of(std::int64_t n) { return boardOf_[static_cast<std::size_t>(n)]; }

  void visit(std::int64_t number, const MessageRecordView& record) override {
    if (number < 1 || number > kHighestMessageNumber) return;
    // Set first, so that each early return below leaves the message without a board.
    of(number) = kCountsForNone;
    if (record.messageStatus() != 0) return;
    const std::string_view trimmed = trimRight(record.messageBoard());
    if (holdsNoBoard(trimmed)) return;
    // The size before the push is the index the new board will get. "Main" and "MAIN " share one
    // entry, named as first read.
    const auto [at, added] =
        indexOf_.try_emplace(upperAscii(trimmed), static_cast<int>(boards_.size()));
    if (added) boards_.push_back({Text(trimmed), 0});
    of(number) = at->second;
  }

  void refused(std::int64_t, const Failure& failure) override {
    // Kept rather than thrown here; failOnRefusal raises it once the block's reads have returned.
    if (!refusal_) refusal_.emplace(failure);
  }

  /// Ends the census with the first refused read, if there was one.
  void failOnRefusal() const {
    if (refusal_) throw *refusal_;
  }

 private:
  // The caller's list, which grows during the visits; records hold indexes into it, which stay
  // valid when it moves.
  std::vector<BoardCount>& boards_;
  std::vector<int> boardOf_;
  std::unordered_map<Text, int> indexOf_;
  std::optional<Failure> refusal_;
};

}  // namespace

// Each message is read at most once, but each entry counts: two passing entries that name message
// 7 cause one read and add 2 to its board.
std::vector<BoardCount> countBoards(MessageBase& base, std::int64_t records) {
  StepScope scope(Step::kTally);
  std::vector<BoardCount> boards;
  BoardsOfRecords boardOf(boards);
  std::vector<std::int64_t> wanted;
  for (std::int64_t first = 1; first <= records; first += kScanBlockRecords) {
    // The last block may be short: with first equal to records, count is 1.
    const auto count = static_cast<std::size_t>(std::min(kScanBlockRecords, records - first + 1));
    const std::span<const std::uint8_t> block =
        base.readIndexBlock(first, static_cast<std::int64_t>(count));
    wanted.clear();
    for (std::size_t k = 0; k < count; ++k) {
      const IndexRecordView entry = indexRecordIn(block, k);
      const std::int64_t n = entry.messageNumber();
      if (!passesIndexTests(entry) || n < 1) continue;
      int& board = boardOf.of(n);
      if (board != BoardsOfRecords::kUnread) continue;
      board = BoardsOfRecords::kCountsForNone;  // Until its read says otherwise.
      wanted.push_back(n);
    }
    std::sort(wanted.begin(), wanted.end());
    base.readMessageRecords(wanted, boardOf);
    // Before the counting, so a refused read ends the census without a result.
    boardOf.failOnRefusal();
    for (std::size_t k = 0; k < count; ++k) {
      const IndexRecordView entry = indexRecordIn(block, k);
      const std::int64_t n = entry.messageNumber();
      if (!passesIndexTests(entry) || n < 1) continue;
      if (const int board = boardOf.of(n); board >= 0) {
        ++boards[static_cast<std::size_t>(board)].count;
      }
    }
  }
  return boards;
}

void orderByCloseness(std::vector<BoardCount>& boards, std::string_view configured) {
  const Text key = upperAscii(configured);
  const auto closeness = [&key](const BoardCount& board) {
    const Text name = upperAscii(board.name);
    // The length of the common beginning, ignoring case: for "MAIN", "Mainly" gives 4 and "Map" 2.
    // The longer comes first, then the higher count, then the name.
    const auto ends = std::mismatch(key.begin(), key.end(), name.begin(), name.end());
    return ends.first - key.begin();
  };
  std::sort(boards.begin(), boards.end(), [&closeness](const BoardCount& a, const BoardCount& b) {
    const auto nearA = closeness(a);
    const auto nearB = closeness(b);
    if (nearA != nearB) return nearA > nearB;
    if (a.count != b.count) return a.count > b.count;
    return compareText(a.name, b.name) < 0;
  });
}

const BoardCount* selectedBoard(const std::vector<BoardCount>& boards,
                                std::string_view configured) {
  const Text key = boardKey(configured);
  const auto found = std::find_if(boards.begin(), boards.end(), [&key](const BoardCount& board) {
    return boardKey(board.name) == key;
  });
  // Points into boards, so it holds only while that list is unchanged; null when no name matches.
  return found == boards.end() ? nullptr : &*found;
}

}  // namespace corvwait
