// The index record behind a "Bad record number", found again for the sysop's note.
#pragma once

#include <cstdint>
#include <optional>

#include "msgbase/message_base.h"

namespace corvwait {

/// An index record that the scan counts and that names no message record.
struct BadIndexRecord {
  std::int64_t record = 0;         ///< Its number in CORV.INX, from 1.
  std::int64_t messageNumber = 0;  ///< The message record it names: 0 or less.
};

/// The first index record of 1 to `records` that passes the index tests and names a message
/// record below 1, the one that ends a scan with "Bad record number"; nothing when none does.
std::optional<BadIndexRecord> findBadRecordNumber(MessageBase& base, std::int64_t records);

}  // namespace corvwait
