// The two calls through which the scan and the bulletin writer report their progress.
#pragma once

#include <cstdint>

namespace corvwait {

/// Receives progress; the screen shows it.
class ProgressHook {
 public:
  virtual ~ProgressHook() = default;
  /// Before each index record is read: how many index records still follow it.
  virtual void showRecordsLeft(std::int64_t recordsLeft) = 0;
  /// showRecordsLeft for each of from, from - 1, ..., to, in that order; none when to > from.
  virtual void showRecordsLeftDown(std::int64_t from, std::int64_t to) {
    for (std::int64_t shown = 0; from >= to && shown <= from - to; ++shown) {
      showRecordsLeft(from - shown);
    }
  }
  /// Before each entry is written: its number, from 1.
  virtual void showEntryNumber(std::int64_t entry) = 0;
};

/// A hook that shows nothing.
class SilentProgress final : public ProgressHook {
 public:
  void showRecordsLeft(std::int64_t) override {}
  void showRecordsLeftDown(std::int64_t, std::int64_t) override {}
  void showEntryNumber(std::int64_t) override {}
};

}  // namespace corvwait
