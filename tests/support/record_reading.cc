/*
 * Copies single records out of a MessageBase into structs that own their bytes, by asking its
 * block and batch reads for one record at a time.
 */
#include "support/record_reading.h"

#include <algorithm>
#include <optional>

#include "base/failure.h"

namespace corvwait::testing {

IndexRecord readIndexRecord(MessageBase& base, std::int64_t i) {
  const std::span<const std::uint8_t> block = base.readIndexBlock(i, 1);
  IndexRecord record;
  std::copy(block.begin(), block.end(), record.bytes.begin());
  return record;
}

MessageRecord readMessageRecord(MessageBase& base, std::int64_t n) {
  class OneRecord final : public MessageRecordVisitor {
   public:
    explicit OneRecord(std::int64_t wanted) : wanted_(wanted) {}
    void visit(std::int64_t number, const MessageRecordView& view) override {
      if (number == wanted_) std::copy(view.bytes.begin(), view.bytes.end(), record.bytes.begin());
    }
    // The failure is only kept here; readMessageRecord throws it once the batch read has returned.
    void refused(std::int64_t, const Failure& failure) override { refusal = failure; }
    // The bytes start as zeros, so they are what the caller gets if the wanted number is neither
    // visited nor refused.
    MessageRecord record;
    std::optional<Failure> refusal;

   private:
    std::int64_t wanted_;
  };
  OneRecord one(n);
  const std::int64_t wanted[] = {n};
  base.readMessageRecords(wanted, one);
  if (one.refusal) throw *one.refusal;
  return one.record;
}

}  // namespace corvwait::testing
