// Counting, per caller, the messages that wait on this board.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "msgbase/message_base.h"
#include "msgbase/tally_entry.h"
#include "run/configuration.h"
#include "run/progress_hook.h"

namespace corvwait {

/// The tally being built: entries in the order their names first qualified, and a lookup by
/// name with trailing spaces and the case of a-z ignored.
class Tally {
 public:
  /// The entry whose name equals key under the lookup rule, or nothing.
  std::optional<std::size_t> findTallyEntry(std::string_view key) const;
  /// Counts one message for key: adds 1 to its entry, or stores key as a new entry.
  void count(const Text& key);
  /// The entries so far.
  const TallyTable& entries() const { return entries_; }
  /// Hands the entries over, leaving the tally empty.
  TallyTable release();

 private:
  TallyTable entries_;
  std::unordered_map<Text, std::size_t> byKey_;
};

/// Walks index records 1 to `records` once and counts the qualifying ones per name; reports
/// the records still to follow before each one; closes the message base before it returns.
TallyTable tallyMessages(MessageBase& base, std::int64_t records,
                         const Configuration& configuration, ProgressHook& hook);

}  // namespace corvwait
