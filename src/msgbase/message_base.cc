#include "msgbase/message_base.h"

#include <algorithm>

namespace corvwait {
namespace {

/// Reads out.size() bytes at offset into out; what lies past the end of the file reads as zero.
void readRecordAt(File& file, std::uint64_t offset, std::span<std::uint8_t> out) {
  const std::size_t got = file.readAt(offset, out);
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(got), out.end(), std::uint8_t{0});
}

std::uint64_t messageOffset(std::int64_t n) {
  return static_cast<std::uint64_t>(n - 1) * kMessageRecordSize;
}

std::unique_ptr<File> openOne(Platform& platform, const char* name, Step step, bool& created) {
  StepScope scope(step);
  // Asked only to tell the sysop: a run in the wrong folder finds no message base there.
  created = !platform.identify(name).has_value();
  return platform.openOrCreate(name, Access::kReadWrite, message::kPathFileAccessError);
}

}  // namespace

std::span<std::uint8_t> MessageBase::Block::room(Platform& platform, std::size_t size) {
  if (!buffer_ || buffer_->bytes().size() < size) {
    buffer_.reset();
    buffer_ = platform.allocateBuffer(std::max(size, leastSize_));
  }
  return buffer_->bytes().first(size);
}

MessageBase::MessageBase(Platform& platform, std::unique_ptr<File> index,
                         std::unique_ptr<File> messages)
    : platform_(&platform), index_(std::move(index)), messages_(std::move(messages)) {}

MessageBase MessageBase::open(Platform& platform) {
  bool indexCreated = false;
  bool messagesCreated = false;
  auto index = openOne(platform, kIndexFileName, Step::kOpenIndex, indexCreated);
  auto messages = openOne(platform, kMessageFileName, Step::kOpenMessages, messagesCreated);
  MessageBase base(platform, std::move(index), std::move(messages));
  base.indexCreated_ = indexCreated;
  base.messagesCreated_ = messagesCreated;
  return base;
}

MessageBase MessageBase::openForReading(Platform& platform) {
  std::unique_ptr<File> index;
  {
    StepScope scope(Step::kOpenIndex);
    index = platform.open(kIndexFileName, Access::kRead, message::kPathFileAccessError);
  }
  StepScope scope(Step::kOpenMessages);
  auto messages = platform.open(kMessageFileName, Access::kRead, message::kPathFileAccessError);
  return MessageBase(platform, std::move(index), std::move(messages));
}

std::int64_t MessageBase::indexRecordCount() {
  StepScope scope(Step::kCountIndex);
  return static_cast<std::int64_t>(index_->size() / kIndexRecordSize);
}

IndexRecord MessageBase::readIndexRecord(std::int64_t i) {
  StepScope scope(Step::kReadIndexRecord);
  if (i < 1) throw Failure(message::kBadRecordNumber);
  IndexRecord record;
  readRecordAt(*index_, static_cast<std::uint64_t>(i - 1) * kIndexRecordSize, record.bytes);
  return record;
}

std::span<const std::uint8_t> MessageBase::readIndexBlock(std::int64_t first, std::int64_t count) {
  StepScope scope(Step::kReadIndexRecord);
  if (first < 1) throw Failure(message::kBadRecordNumber);
  count = std::clamp<std::int64_t>(count, 0, kIndexBlockRecords);
  const std::span<std::uint8_t> block =
      indexBlock_.room(*platform_, static_cast<std::size_t>(count) * kIndexRecordSize);
  readRecordAt(*index_, static_cast<std::uint64_t>(first - 1) * kIndexRecordSize, block);
  return block;
}

MessageRecord MessageBase::readMessageRecord(std::int64_t n) {
  StepScope scope(Step::kReadMessageRecord);
  checkMessageNumber(n);
  MessageRecord record;
  readRecordAt(*messages_, messageOffset(n), record.bytes);
  return record;
}

void MessageBase::failBadRecordNumber() {
  StepScope scope(Step::kReadMessageRecord);
  throw Failure(message::kBadRecordNumber);
}

std::size_t MessageBase::readEnd(std::span<const std::int64_t> wanted, std::size_t next,
                                 std::int64_t first) const {
  std::int64_t last = wanted[next];
  std::size_t end = next + 1;
  while (end < wanted.size() && wanted[end] > last &&
         (sweeping_ || wanted[end] - last - 1 <= kMessageGapRecords) &&
         wanted[end] - first < kMessageBlockRecords) {
    last = wanted[end++];
  }
  return end;
}

void MessageBase::readMessageRecords(std::span<const std::int64_t> wanted,
                                     MessageRecordVisitor& visitor) {
  StepScope scope(Step::kReadMessageRecord);
  if (wanted.empty()) return;
  // A batch starts low in the file again, and asks the cache anew when it is sparse: the
  // system reads ahead of reads that follow each other through the file by itself, but not
  // of reads that skip most of it.
  sweeping_ = false;
  sweptNext_ = 0;
  probedEnd_ = 0;
  const std::int64_t span = wanted.back() - wanted.front() + 1;
  sparseBatch_ = static_cast<std::int64_t>(wanted.size()) * kSparseBatchSpan < span;
  std::size_t next = 0;
  while (next < wanted.size()) {
    // One read from the first wanted record on (or, in a sweep, from the end of the read
    // before), taking in every later one that lies close enough behind the last and within
    // the block.
    checkMessageNumber(wanted[next]);
    const std::int64_t first = sweepsOnFrom(wanted[next]) ? sweptNext_ : wanted[next];
    const std::uint64_t offset = messageOffset(first);
    std::size_t end = readEnd(wanted, next, first);
    const auto roomFor = [&](std::size_t through) {
      const auto records = static_cast<std::size_t>(wanted[through - 1] - first + 1);
      return messageBlock_.room(*platform_, records * kMessageRecordSize);
    };
    std::span<std::uint8_t> block = roomFor(end);
    try {
      // Most reads go straight to the file: those of a dense batch, and those of a sparse one
      // in a window that a read before found cached or once it sweeps.
      const bool asksCache = sparseBatch_ && probeCache_ && !sweeping_ && offset >= probedEnd_;
      if (!asksCache || !readFromCache(offset, block, wanted, next)) {
        if (sweeping_) {
          // The batch sweeps from here on: this read already reaches further.
          end = readEnd(wanted, next, first);
          block = roomFor(end);
        }
        readRecordAt(*messages_, offset, block);
      }
    } catch (const Failure& failure) {
      // No later read of the sweep takes these records in again.
      sweptNext_ = wanted[end - 1] + 1;
      for (std::size_t k = next; k < end; ++k) visitor.refused(wanted[k], failure);
      next = end;
      continue;
    }
    const std::size_t records = block.size() / kMessageRecordSize;
    sweptNext_ = first + static_cast<std::int64_t>(records);
    for (std::size_t k = 0; k < records; ++k) {
      const MessageRecordView record{std::span<const std::uint8_t>(block)
                                         .subspan(k * kMessageRecordSize)
                                         .first<kMessageRecordSize>()};
      visitor.visit(first + static_cast<std::int64_t>(k), record);
    }
    next = end;
  }
}

bool MessageBase::readFromCache(std::uint64_t offset, std::span<std::uint8_t> out,
                                std::span<const std::int64_t> wanted, std::size_t next) {
  const std::optional<CachedRead> cached = messages_->readCachedAt(offset, out);
  probeCache_ = cached.has_value();
  if (!cached) return false;
  if (cached->complete) {
    // Cached here: the reads of the next window are taken as cached too, and read plainly.
    probedEnd_ = offset + kCachedWindowBytes;
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(cached->bytes), out.end(), std::uint8_t{0});
    return true;
  }
  // Not cached. Advice to read the span ahead brings it in as small pages, which takes longer
  // than the system's own read-ahead of a file read in order; so the rest is read in order
  // when it wants enough of its records, and the next window is not asked about otherwise.
  const auto rest = static_cast<std::int64_t>(wanted.size() - next);
  if (rest * kSweptBatchSpan >= wanted.back() - wanted[next] + 1) {
    sweeping_ = true;
  } else {
    probedEnd_ = offset + kCachedWindowBytes;
  }
  return false;
}

std::vector<FileIdentity> MessageBase::identities() const {
  return {index_->identity(), messages_->identity()};
}

void MessageBase::close() {
  index_.reset();
  messages_.reset();
  indexBlock_.release();
  messageBlock_.release();
}

}  // namespace corvwait
