// The scan of the message base: which index records count, and for which names.
#pragma once

#include <cstdint>

#include "base/progress_hook.h"
#include "base/text.h"
#include "msgbase/message_base.h"
#include "msgbase/tally_entry.h"

namespace corvwait {

/// Which name field of an index record a caller is counted under.
enum class NameSelector { kLogonName, kAltName };

/// What the scan takes from the configuration: whose messages count, and under which name.
struct ScanSettings {
  Text boardName;  ///< The board's name as configured.
  NameSelector nameSelector = NameSelector::kLogonName;
};

/// Whether an index record is one whose message can wait for a caller: status 0 and a logon
/// name that does not start blank. The board census asks it as the scan does.
inline bool passesIndexTests(const IndexRecordView& entry) {
  return entry.indexStatus() == 0 && !entry.logonNameStartsBlank();
}

/// Index records that one step of the scan reads at once: their message records are then read
/// together, in file order.
inline constexpr std::int64_t kScanBlockRecords = MessageBase::kIndexBlockRecords;

/// Walks index records 1 to `records` once and counts the qualifying ones per name; reports
/// the records still to follow before each one. The message base stays open for its owner to
/// close. Index records are read a block at a time; the message records that a block's entries
/// name and the scan has not judged yet are read once each, in file order, and the verdicts
/// applied in index order: the countdown, the counts and a "Bad record number" come exactly
/// where a record-by-record scan has them, and a refused read of the message file ends the
/// scan at the first index record that needs a record the read held. A message record, once
/// read, keeps its verdict for the rest of the scan.
TallyTable tallyMessages(MessageBase& base, std::int64_t records, const ScanSettings& settings,
                         ProgressHook& hook);

}  // namespace corvwait
