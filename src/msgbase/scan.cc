// Performance-critical: the scan tests every index record and reads the message records they
// name. A change is checked by `bash bench/compare.sh OLD NEW` (the same bytes) and
// `bash bench/run.sh` (instructions per index record, warm and cold times against the floor
// and cat); the tests compare it with a linear lookup and an exchange sort (scan_test.cc's
// referenceTally) and a cold scan with a warm one.
#include "msgbase/scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/text.h"
#include "msgbase/case_words.h"
#include "msgbase/tally.h"

namespace corvwait {
namespace {

/// The board test of a message record: status 0 and a board that equals the configured
/// board once both are trimmed and upper-cased. That is the configured board, trimmed and
/// upper-cased and padded with spaces to the field's 35 bytes, equal to the field outside the
/// case bit of the letters it holds: compared as five overlapping words.
class BoardTest {
 public:
  explicit BoardTest(std::string_view boardName) {
    const Text key = upperAscii(trimRight(boardName));
    possible_ = key.size() <= kBoardWidth;  // A longer board agrees with no field.
    if (!possible_) return;
    std::array<char, kBoardWidth> field;
    field.fill(' ');
    std::copy(key.begin(), key.end(), field.begin());
    for (std::size_t i = 0; i < kWordOffsets.size(); ++i) {
      std::memcpy(&words_[i], field.data() + kWordOffsets[i], 8);
      compared_[i] = caseBlindMask(words_[i]);
    }
  }

  bool counts(const MessageRecordView& record) const {
    if (!possible_ || record.messageStatus() != 0) return false;
    const std::uint8_t* board = record.bytes.data() + kMessageBoardOffset;
    std::uint64_t differs = 0;
    for (std::size_t i = 0; i < kWordOffsets.size(); ++i) {
      std::uint64_t word;
      std::memcpy(&word, board + kWordOffsets[i], 8);
      differs |= (word ^ words_[i]) & compared_[i];
    }
    return differs == 0;
  }

 private:
  static constexpr std::array<std::size_t, 5> kWordOffsets = {0, 8, 16, 24, kBoardWidth - 8};
  bool possible_ = false;
  std::array<std::uint64_t, kWordOffsets.size()> words_{};
  std::array<std::uint64_t, kWordOffsets.size()> compared_{};
};

/// What the scan knows of each message record; filled by batch reads, looked up per index
/// record.
class MessageVerdicts final : public MessageRecordVisitor {
 public:
  enum Verdict : std::uint8_t { kUnknown, kWanted, kCounts, kPassedOver, kRefused };

  explicit MessageVerdicts(std::string_view boardName)
      : board_(boardName),
        verdicts_(static_cast<std::size_t>(kHighestMessageNumber) + 1, kUnknown) {}

  /// The verdict on message record n (1 to kHighestMessageNumber).
  Verdict& of(std::int64_t n) { return verdicts_[static_cast<std::size_t>(n)]; }
  /// Whether any record from 1 to kHighestMessageNumber is still kUnknown. Asked once a
  /// block: none is once all are judged, which a large base reaches in its first blocks.
  bool anyUnknown() {
    if (allKnown_) return false;
    allKnown_ = std::find(verdicts_.begin() + 1, verdicts_.end(), kUnknown) == verdicts_.end();
    return !allKnown_;
  }
  /// Puts the numbers in `wanted`, which holds every wanted record once, in ascending order.
  void sortWanted(std::vector<std::int64_t>& wanted) const {
    // They are written over the list from the verdicts, eight at a time: a word's kWanted
    // bytes are marked by their high bits (exactly, with no carry between bytes) and taken
    // lowest first, and a word without one costs a few instructions, which on a sparse base is
    // most of them. Record 0 is never wanted.
    std::int64_t* out = wanted.data();
    const std::size_t size = verdicts_.size();
    std::size_t n = 0;
    if constexpr (std::endian::native == std::endian::little) {
      constexpr std::uint64_t kEveryByte = 0x0101'0101'0101'0101ull;
      constexpr std::uint64_t kLow7 = kEveryByte * 0x7F;
      for (; n + 8 <= size; n += 8) {
        std::uint64_t word;
        std::memcpy(&word, verdicts_.data() + n, sizeof word);
        const std::uint64_t zeroWhereWanted = word ^ (kEveryByte * kWanted);
        std::uint64_t marks = ~(((zeroWhereWanted & kLow7) + kLow7) | zeroWhereWanted | kLow7);
        for (; marks != 0; marks &= marks - 1) {
          *out++ =
              static_cast<std::int64_t>(n + static_cast<std::size_t>(std::countr_zero(marks)) / 8);
        }
      }
    }
    for (; n < size; ++n) {
      if (verdicts_[n] == kWanted) *out++ = static_cast<std::int64_t>(n);
    }
  }
  /// Ends the run with the failure of the read that held message record n (refused).
  [[noreturn]] void failFor(std::int64_t n) const {
    for (const auto& [number, failure] : refusals_) {
      if (number == n) throw failure;
    }
    // Not reached: a record is marked refused only together with its failure.
    throw Failure(message::kPathFileAccessError, Step::kReadMessageRecord);
  }

  void visit(std::int64_t number, const MessageRecordView& record) override {
    if (number < 1 || number > kHighestMessageNumber) return;
    of(number) = board_.counts(record) ? kCounts : kPassedOver;
  }
  void refused(std::int64_t number, const Failure& failure) override {
    if (number < 1 || number > kHighestMessageNumber) return;
    of(number) = kRefused;
    refusals_.emplace_back(number, failure);
  }

 private:
  BoardTest board_;
  std::vector<Verdict> verdicts_;
  std::vector<std::pair<std::int64_t, Failure>> refusals_;
  bool allKnown_ = false;  // No verdict returns to kUnknown.
};

}  // namespace

TallyTable tallyMessages(MessageBase& base, std::int64_t records, const ScanSettings& settings,
                         ProgressHook& hook) {
  StepScope scope(Step::kTally);
  MessageVerdicts verdicts(settings.boardName);
  const bool byAltName = settings.nameSelector == NameSelector::kAltName;
  Tally tally;
  // No more names than counted records, and rarely more than a hundred thousand: room
  // for that many at the start saves moving the tables, and the fresh memory each move
  // touches, while they grow. Beyond it they grow as usual.
  constexpr std::int64_t kReservedEntries = 131072;
  tally.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(records, 0, kReservedEntries)));
  std::vector<std::int64_t> wanted;
  for (std::int64_t first = 1; first <= records; first += kScanBlockRecords) {
    const auto count = static_cast<std::size_t>(std::min(kScanBlockRecords, records - first + 1));
    // The block's first value before its read, which may fail.
    hook.showRecordsLeft(records - first, records - first);
    const std::span<const std::uint8_t> block =
        base.readIndexBlock(first, static_cast<std::int64_t>(count));

    // The message records that this block's entries need and the scan has not read yet, up
    // to the first entry that names none: the scan ends there. Once every record has a
    // verdict, none is left to look for.
    wanted.clear();
    const std::size_t toJudge = verdicts.anyUnknown() ? count : 0;
    for (std::size_t k = 0; k < toJudge; ++k) {
      const IndexRecordView entry = indexRecordIn(block, k);
      if (!passesIndexTests(entry)) continue;
      const std::int64_t n = entry.messageNumber();
      if (n < 1) break;
      auto& verdict = verdicts.of(n);
      if (verdict != MessageVerdicts::kUnknown) continue;
      verdict = MessageVerdicts::kWanted;
      wanted.push_back(n);
    }
    if (wanted.size() < 1024) {
      std::sort(wanted.begin(), wanted.end());
    } else {
      verdicts.sortWanted(wanted);  // Many: a pass over the verdicts is quicker.
    }
    base.readMessageRecords(wanted, verdicts);

    // The block in index order, as a record-by-record scan meets it. Its countdown goes out
    // when the block is done, or up to the record that ends the scan: nothing else is shown
    // meanwhile, and all at once it costs a fraction of a call per record.
    const std::int64_t leftAfterFirst = records - first;
    std::size_t k = 0;
    const auto countBlock = [&](auto countName) {
      for (; k < count; ++k) {
        const IndexRecordView entry = indexRecordIn(block, k);
        if (!passesIndexTests(entry)) continue;
        const std::int64_t n = entry.messageNumber();
        MessageBase::checkMessageNumber(n);
        // Every record this entry can name was judged by the batch above, or by an earlier one.
        const auto verdict = verdicts.of(n);
        if (verdict == MessageVerdicts::kRefused) verdicts.failFor(n);
        if (verdict == MessageVerdicts::kCounts) {
          countName(byAltName ? entry.altName() : entry.logonName());
        }
      }
    };
    try {
      if (tally.lookupsWaitOnMemory()) {
        // The names point into the block: their lookups end before the next block is read.
        countBlock([&](std::string_view name) { tally.countQueued(name); });
        tally.flushQueued();
      } else {
        countBlock([&](std::string_view name) { tally.count(name); });
      }
    } catch (...) {
      hook.showRecordsLeft(leftAfterFirst - 1, leftAfterFirst - static_cast<std::int64_t>(k));
      throw;
    }
    hook.showRecordsLeft(leftAfterFirst - 1, leftAfterFirst - static_cast<std::int64_t>(count) + 1);
  }
  return tally.release();
}

}  // namespace corvwait
