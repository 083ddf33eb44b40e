/*
 * Opens the index and the message file and reads their fixed-size records into two reusable
 * blocks, one for each file. Index records are read a block at a time where the caller asks;
 * message records are read in batches, where the read plan picks each read, the file cache may be
 * asked first, and the outcome goes back to the plan before the visitor gets the records. Each
 * step runs under a StepScope, and bytes past the end of a file become zeros. Views handed out
 * point into the blocks, so they last only until the next read or close().
 */
#include "msgbase/message_base.h"

#include <algorithm>

#include "platform/file_rules.h"

namespace corvwait {
namespace {

/// Reads out.size() bytes at offset into out; what lies past the end of the file reads as zero.
void readRecordAt(File& file, std::uint64_t offset, std::span<std::uint8_t> out) {
  const std::size_t got = file.readAt(offset, out);
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(got), out.end(), std::uint8_t{0});
}

static_assert(ReadPlan::kRecordBytes == kMessageRecordSize);

// Needs n of 1 or more, as n = 0 would wrap round to a huge offset. Record 3 starts at 2 * 1365 =
// 2730.
std::uint64_t messageOffset(std::int64_t n) {
  return static_cast<std::uint64_t>(n - 1) * kMessageRecordSize;
}

std::unique_ptr<File> openOne(Platform& platform, const char* name, Step step, bool& created) {
  StepScope scope(step);
  // Asked only to tell the sysop: a run in the wrong folder finds no message base there.
  created = !platform.identify(name).has_value();
  return openOrCreate(platform, name, Access::kReadWrite, message::kPathFileAccessError);
}

}  // namespace

std::span<std::uint8_t> MessageBase::Block::room(Platform& platform, std::size_t size) {
  if (!buffer_ || buffer_->bytes().size() < size) {
    // The old buffer is given back before the larger one is asked for, so its bytes are lost and
    // earlier spans into it end here.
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
    index = openExisting(platform, kIndexFileName, Access::kRead, message::kPathFileAccessError);
  }
  StepScope scope(Step::kOpenMessages);
  auto messages =
      openExisting(platform, kMessageFileName, Access::kRead, message::kPathFileAccessError);
  return MessageBase(platform, std::move(index), std::move(messages));
}

std::int64_t MessageBase::indexRecordCount() {
  StepScope scope(Step::kCountIndex);
  // The division drops a partial record at the end: 157 bytes make 1 record.
  return static_cast<std::int64_t>(index_->size() / kIndexRecordSize);
}

std::span<const std::uint8_t> MessageBase::readIndexBlock(std::int64_t first, std::int64_t count) {
  StepScope scope(Step::kReadIndexRecord);
  if (first < 1) throw Failure(message::kBadRecordNumber);
  // A larger count is cut down without a failure, so a caller must ask for no more than a block or
  // go by the size of the span returned.
  count = std::clamp<std::int64_t>(count, 0, kIndexBlockRecords);
  const std::span<std::uint8_t> block =
      indexBlock_.room(*platform_, static_cast<std::size_t>(count) * kIndexRecordSize);
  readRecordAt(*index_, static_cast<std::uint64_t>(first - 1) * kIndexRecordSize, block);
  return block;
}

void MessageBase::failBadRecordNumber() {
  StepScope scope(Step::kReadMessageRecord);
  throw Failure(message::kBadRecordNumber);
}

void MessageBase::readMessageRecords(std::span<const std::int64_t> wanted,
                                     MessageRecordVisitor& visitor) {
  StepScope scope(Step::kReadMessageRecord);
  if (wanted.empty()) return;
  plan_.startBatch(wanted);
  while (plan_.hasNext()) {
    PlannedRead read = plan_.next();
    // Stands outside the try, so a number below 1 ends the whole batch instead of going to
    // visitor.refused.
    checkMessageNumber(read.first);
    const std::uint64_t offset = messageOffset(read.first);
    const auto roomFor = [&](const PlannedRead& planned) {
      return messageBlock_.room(*platform_,
                                static_cast<std::size_t>(planned.records()) * kMessageRecordSize);
    };
    std::span<std::uint8_t> block = roomFor(read);
    try {
      if (!read.asksCache) {
        readRecordAt(*messages_, offset, block);
      } else {
        const std::optional<CachedRead> cached = messages_->readCachedAt(offset, block);
        const CacheAnswer answer = !cached            ? CacheAnswer::kCannotTell
                                   : cached->complete ? CacheAnswer::kCached
                                                      : CacheAnswer::kNotCached;
        // mustRead is given the read itself and may widen it, hence the room asked for anew. The
        // offset is not worked out again, so read.first has to stay as it was.
        if (plan_.mustRead(answer, read)) {
          block = roomFor(read);
          readRecordAt(*messages_, offset, block);
        } else {
          // Uses cached without a test, so mustRead has to return true for kCannotTell. A complete
          // answer can still be short at the end of the file, and the rest becomes zeros.
          std::fill(block.begin() + static_cast<std::ptrdiff_t>(cached->bytes), block.end(),
                    std::uint8_t{0});
        }
      }
    } catch (const Failure& failure) {
      plan_.done(read);
      // These are positions in wanted, not record numbers: with 1, 100, 102 and 300 wanted, a
      // refused read of 100 to 102 reports positions 1 and 2, and record 101 goes unmentioned.
      for (std::size_t k = read.wantedBegin; k < read.wantedEnd; ++k) {
        visitor.refused(wanted[k], failure);
      }
      continue;
    }
    plan_.done(read);
    const auto records = static_cast<std::size_t>(read.records());
    for (std::size_t k = 0; k < records; ++k) {
      const MessageRecordView record{std::span<const std::uint8_t>(block)
                                         .subspan(k * kMessageRecordSize)
                                         .first<kMessageRecordSize>()};
      // Called outside the try, so a Failure thrown by the visitor leaves the batch and is not
      // taken for a refused read.
      visitor.visit(read.first + static_cast<std::int64_t>(k), record);
    }
  }
}

std::vector<FileIdentity> MessageBase::identities() const {
  // Needs both files open, so it must be called before close().
  return {index_->identity(), messages_->identity()};
}

void MessageBase::close() {
  index_.reset();
  messages_.reset();
  indexBlock_.release();
  messageBlock_.release();
}

}  // namespace corvwait
