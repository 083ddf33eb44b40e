// Single records copied out of the message base, one read each: reference code for the tests,
// which check the block and batch reads of MessageBase field by field through them.
#pragma once

#include <array>
#include <cstdint>

#include "base/text.h"
#include "msgbase/message_base.h"

namespace corvwait::testing {

/// One 79-byte record of the index.
struct IndexRecord {
  std::array<std::uint8_t, kIndexRecordSize> bytes{};

  IndexRecordView view() const { return {bytes}; }
  std::int16_t indexStatus() const { return view().indexStatus(); }
  std::int16_t messageNumber() const { return view().messageNumber(); }
  Text altName() const { return Text(view().altName()); }
  Text logonName() const { return Text(view().logonName()); }
  bool logonNameStartsBlank() const { return view().logonNameStartsBlank(); }
};

/// One 1365-byte record of the message file.
struct MessageRecord {
  std::array<std::uint8_t, kMessageRecordSize> bytes{};

  MessageRecordView view() const { return {bytes}; }
  std::int16_t messageStatus() const { return view().messageStatus(); }
  Text messageBoard() const { return Text(view().messageBoard()); }
};

/// Index record i (from 1), as a block of one record reads it: bytes past the end of the file
/// read as zero, below 1 fails with "Bad record number".
IndexRecord readIndexRecord(MessageBase& base, std::int64_t i);
/// Message record n (from 1), as a batch of one record reads it: bytes past the end of the
/// file read as zero, below 1 fails with "Bad record number", a refused read with its failure.
MessageRecord readMessageRecord(MessageBase& base, std::int64_t n);

}  // namespace corvwait::testing
