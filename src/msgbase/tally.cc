#include "msgbase/tally.h"

#include "run/failure.h"

namespace corvwait {
namespace {

Text lookupKey(std::string_view name) { return upperAscii(trimRight(name)); }

}  // namespace

std::optional<std::size_t> Tally::findTallyEntry(std::string_view key) const {
  const auto it = byKey_.find(lookupKey(key));
  if (it == byKey_.end()) return std::nullopt;
  return it->second;
}

void Tally::count(const Text& key) {
  const auto [it, isNew] = byKey_.try_emplace(lookupKey(key), entries_.size());
  if (isNew) {
    entries_.push_back({key, 1});
  } else {
    ++entries_[it->second].count;
  }
}

TallyTable Tally::release() {
  byKey_.clear();
  return std::move(entries_);
}

TallyTable tallyMessages(MessageBase& base, std::int64_t records,
                         const Configuration& configuration, ProgressHook& hook) {
  StepScope scope(Step::kTally);
  const Text board = lookupKey(configuration.boardName);
  Tally tally;
  for (std::int64_t i = 1; i <= records; ++i) {
    hook.showRecordsLeft(records - i);
    const IndexRecord entry = base.readIndexRecord(i);
    if (entry.indexStatus() != 0 || entry.logonNameStartsBlank()) continue;
    const MessageRecord message = base.readMessageRecord(entry.messageNumber());
    if (message.messageStatus() != 0 || lookupKey(message.messageBoard()) != board) continue;
    tally.count(configuration.nameSelector == NameSelector::kAltName ? entry.altName()
                                                                     : entry.logonName());
  }
  base.close();
  return tally.release();
}

}  // namespace corvwait
