#include "msgbase/read_plan.h"

namespace corvwait {

bool ReadPlan::mustRead(CacheAnswer answer, PlannedRead& read) {
  probeCache_ = answer != CacheAnswer::kCannotTell;
  switch (answer) {
    case CacheAnswer::kCannotTell:
      return true;
    case CacheAnswer::kCached:
      // The reads of the next window are taken as cached too, and made plainly.
      probedEnd_ = read.first + kCachedWindowRecords;
      return false;
    case CacheAnswer::kNotCached:
      break;
  }
  // Advice to read the span ahead brings it in as small pages, which takes longer than the
  // system's own read-ahead of a file read in order; so the rest is read in order when it
  // wants enough of its records, and the next window is not asked about otherwise.
  const auto rest = static_cast<std::int64_t>(wanted_.size() - read.wantedBegin);
  if (rest * kSweptBatchSpan >= wanted_.back() - wanted_[read.wantedBegin] + 1) {
    sweeping_ = true;
    extend(read);  // This read already reaches further.
  } else {
    probedEnd_ = read.first + kCachedWindowRecords;
  }
  return true;
}

}  // namespace corvwait
