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
  /// Before each entry is written: its number, from 1.
  virtual void showEntryNumber(std::int64_t entry) = 0;
};

/// A hook that shows nothing.
class SilentProgress final : public ProgressHook {
 public:
  void showRecordsLeft(std::int64_t) override {}
  void showEntryNumber(std::int64_t) override {}
};

}  // namespace corvwait
