// Performance-critical: how a batch of wanted message records becomes reads of CORV.DAT. A
// change is checked by `bash bench/compare.sh OLD NEW` (the same bytes) and `bash bench/run.sh`
// (instructions per index record, cold and warm times); read_plan_test.cc holds the plan for
// each case as a table of wanted records and cache answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace corvwait {

/// One read that a ReadPlan asks for: records first to last of the message file, covering the
/// wanted records wanted[wantedBegin] to wanted[wantedEnd - 1] and those between them.
struct PlannedRead {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::size_t wantedBegin = 0;
  std::size_t wantedEnd = 0;
  /// Whether the read is first made without waiting, to learn whether its records are in the
  /// system's file cache (File::readCachedAt); ReadPlan::mustRead takes the answer.
  bool asksCache = false;

  std::int64_t records() const { return last - first + 1; }
};

/// What a read that asks the cache learnt.
enum class CacheAnswer : std::uint8_t {
  kCannotTell,  ///< The system reads nothing without waiting: no read asks again.
  kCached,      ///< The read got all its records (or the file's end) without waiting.
  kNotCached,   ///< It stopped short: some records have to come from the disk.
};

/// Turns the wanted records of each batch and the cache's answers into reads, in file order.
/// It reads nothing itself: MessageBase makes each read and tells it the answers.
class ReadPlan {
 public:
  /// The most message records one read covers (about 256 KB).
  static constexpr std::int64_t kBlockRecords = 192;
  /// Records between two wanted message records that a read takes along rather than start
  /// another read: copying them costs less than one more system call.
  static constexpr std::int64_t kGapRecords = 8;
  /// A sparse batch whose read finds its records cached takes the reads of this many bytes
  /// behind it as cached too, and asks the cache again only past them.
  static constexpr std::uint64_t kCachedWindowBytes = std::uint64_t{4} << 20;
  /// The size of a message record, for the window above.
  static constexpr std::uint64_t kRecordBytes = 1365;
  /// kCachedWindowBytes in records, rounded up: a read whose offset lies that far or further
  /// past the one that vouched asks again.
  static constexpr std::int64_t kCachedWindowRecords =
      static_cast<std::int64_t>((kCachedWindowBytes + kRecordBytes - 1) / kRecordBytes);
  /// A batch that wants fewer than one in this many of the records it spans asks the cache
  /// before it reads; a denser one is read in order, as the system reads ahead by itself.
  static constexpr std::int64_t kSparseBatchSpan = 4;
  /// A sparse batch whose records are not cached reads the rest of its span through in order
  /// when it still wants at least one in this many of the records there: the system then
  /// reads the file ahead in large sequential pieces, as it does for a copy. A sparser rest
  /// is read record by record, as the disk serves a few scattered reads sooner than all of it.
  static constexpr std::int64_t kSweptBatchSpan = 64;

  /// Starts a batch: wanted holds its records, ascending, and stays valid until the batch is
  /// done. A batch starts low in the file again and asks the cache anew when it is sparse: the
  /// system reads ahead of reads that follow each other through the file by itself, but not
  /// of reads that skip most of it.
  void startBatch(std::span<const std::int64_t> wanted) {
    wanted_ = wanted;
    next_ = 0;
    sweeping_ = false;
    sweptNext_ = 0;
    probedEnd_ = 0;
    sparse_ = !wanted.empty() && static_cast<std::int64_t>(wanted.size()) * kSparseBatchSpan <
                                     wanted.back() - wanted.front() + 1;
  }
  /// Whether the batch has wanted records left that no read has covered.
  bool hasNext() const { return next_ < wanted_.size(); }
  /// The read from the next wanted record on (or, in a sweep, from the end of the read
  /// before), taking in every later one that lies close enough behind the last and within
  /// the block.
  PlannedRead next() const {
    const std::int64_t n = wanted_[next_];
    PlannedRead read;
    read.first = sweepsOnFrom(n) ? sweptNext_ : n;
    read.wantedBegin = next_;
    extend(read);
    // Most reads go straight to the file: those of a dense batch, and those of a sparse one
    // in a window that a read before found cached or once it sweeps.
    read.asksCache = sparse_ && probeCache_ && !sweeping_ && read.first >= probedEnd_;
    return read;
  }
  /// The answer of the cache to `read`, which asked it: whether the read still has to be made
  /// as it waits. When it has, `read` may now reach further: the batch sweeps from it on.
  bool mustRead(CacheAnswer answer, PlannedRead& read);
  /// Moves on past `read`, made or refused: no later read takes its records in again.
  void done(const PlannedRead& read) {
    sweptNext_ = read.last + 1;
    next_ = read.wantedEnd;
  }

 private:
  /// Whether a sweep's next read, for wanted record n, starts at the end of the read before.
  bool sweepsOnFrom(std::int64_t n) const {
    return sweeping_ && sweptNext_ < n && n - sweptNext_ < kBlockRecords;
  }
  /// Sets read's end to take in the wanted records from wanted[read.wantedBegin] on within one
  /// block from read.first, each close enough behind the one before unless the batch sweeps.
  void extend(PlannedRead& read) const {
    std::int64_t last = wanted_[read.wantedBegin];
    std::size_t end = read.wantedBegin + 1;
    while (end < wanted_.size() && wanted_[end] > last &&
           (sweeping_ || wanted_[end] - last - 1 <= kGapRecords) &&
           wanted_[end] - read.first < kBlockRecords) {
      last = wanted_[end++];
    }
    read.last = last;
    read.wantedEnd = end;
  }

  std::span<const std::int64_t> wanted_;
  // The next wanted record that no read has covered.
  std::size_t next_ = 0;
  // Whether reads still ask the cache first: not once the system cannot read without waiting.
  // Kept from one batch to the next.
  bool probeCache_ = true;
  // Whether this batch wants fewer than one in kSparseBatchSpan of the records it spans.
  bool sparse_ = false;
  // Whether this batch met records not in the cache and reads the rest of its span in order.
  bool sweeping_ = false;
  // The record after the last one read: a sweep's next read starts here when its next wanted
  // record lies within a block of it, so that the reads follow each other without a gap.
  std::int64_t sweptNext_ = 0;
  // A read that found its records cached vouches for the window behind it: the reads that
  // start before this record do not ask the cache again.
  std::int64_t probedEnd_ = 0;
};

}  // namespace corvwait
