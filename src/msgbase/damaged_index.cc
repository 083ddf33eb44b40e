/*
 * Reads the index block by block in record order and stops at the first match, so later blocks are
 * not read.
 */
#include "msgbase/damaged_index.h"

#include <algorithm>

#include "msgbase/scan.h"

namespace corvwait {

std::optional<BadIndexRecord> findBadRecordNumber(MessageBase& base, std::int64_t records) {
  for (std::int64_t first = 1; first <= records; first += kScanBlockRecords) {
    const auto count = static_cast<std::size_t>(std::min(kScanBlockRecords, records - first + 1));
    const std::span<const std::uint8_t> block =
        base.readIndexBlock(first, static_cast<std::int64_t>(count));
    for (std::size_t k = 0; k < count; ++k) {
      const IndexRecordView entry = indexRecordIn(block, k);
      if (passesIndexTests(entry) && entry.messageNumber() < 1) {
        // k counts from 0 within the block: first = 1 and k = 4 give record 5.
        return BadIndexRecord{first + static_cast<std::int64_t>(k), entry.messageNumber()};
      }
    }
  }
  return std::nullopt;
}

}  // namespace corvwait
