#include "msgbase/message_base.h"

#include <algorithm>

#include "run/failure.h"

namespace corvwait {
namespace {

constexpr std::int64_t kIndexRecordsPerBlock = 830;  // About 64 KiB.

std::int16_t int16At(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::int16_t>(
      static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8));
}

/// Reads size bytes at offset into out; what lies past the end of the file reads as zero.
void readRecordAt(File& file, std::uint64_t offset, std::span<std::uint8_t> out) {
  const std::size_t got = file.readAt(offset, out);
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(got), out.end(), std::uint8_t{0});
}

std::unique_ptr<File> openOne(Platform& platform, const char* name, Step step) {
  StepScope scope(step);
  return platform.openOrCreate(name, Access::kReadWrite, message::kPathFileAccessError);
}

}  // namespace

std::int16_t IndexRecord::indexStatus() const { return int16At(bytes, 0); }
std::int16_t IndexRecord::messageNumber() const { return int16At(bytes, 2); }
Text IndexRecord::altName() const { return fieldText(bytes, 4, kNameWidth); }
Text IndexRecord::logonName() const { return fieldText(bytes, 29, kNameWidth); }
bool IndexRecord::logonNameStartsBlank() const {
  return std::all_of(bytes.begin() + 29, bytes.begin() + 34,
                     [](std::uint8_t b) { return b == ' '; });
}

std::int16_t MessageRecord::messageStatus() const { return int16At(bytes, 0); }
Text MessageRecord::messageBoard() const { return fieldText(bytes, 1301, kBoardWidth); }

MessageBase::MessageBase(std::unique_ptr<File> index, std::unique_ptr<File> messages)
    : index_(std::move(index)), messages_(std::move(messages)) {}

MessageBase MessageBase::open(Platform& platform) {
  auto index = openOne(platform, kIndexFileName, Step::kOpenIndex);
  auto messages = openOne(platform, kMessageFileName, Step::kOpenMessages);
  return MessageBase(std::move(index), std::move(messages));
}

std::int64_t MessageBase::indexRecordCount() {
  StepScope scope(Step::kCountIndex);
  return static_cast<std::int64_t>(index_->size() / kIndexRecordSize);
}

IndexRecord MessageBase::readIndexRecord(std::int64_t i) {
  StepScope scope(Step::kReadIndexRecord);
  if (i < 1) throw Failure(message::kBadRecordNumber);
  if (blockFirstRecord_ == 0 || i < blockFirstRecord_ || i >= blockFirstRecord_ + blockRecords_) {
    indexBlock_.resize(kIndexRecordsPerBlock * kIndexRecordSize);
    readRecordAt(*index_, static_cast<std::uint64_t>(i - 1) * kIndexRecordSize, indexBlock_);
    blockFirstRecord_ = i;
    blockRecords_ = kIndexRecordsPerBlock;
  }
  IndexRecord record;
  const auto start = static_cast<std::size_t>(i - blockFirstRecord_) * kIndexRecordSize;
  std::copy_n(indexBlock_.begin() + static_cast<std::ptrdiff_t>(start), kIndexRecordSize,
              record.bytes.begin());
  return record;
}

MessageRecord MessageBase::readMessageRecord(std::int64_t n) {
  StepScope scope(Step::kReadMessageRecord);
  if (n < 1) throw Failure(message::kBadRecordNumber);
  MessageRecord record;
  readRecordAt(*messages_, static_cast<std::uint64_t>(n - 1) * kMessageRecordSize, record.bytes);
  return record;
}

std::vector<FileIdentity> MessageBase::identities() const {
  return {index_->identity(), messages_->identity()};
}

void MessageBase::close() {
  index_.reset();
  messages_.reset();
  indexBlock_.clear();
  indexBlock_.shrink_to_fit();
}

}  // namespace corvwait
