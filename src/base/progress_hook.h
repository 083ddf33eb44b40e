// The two calls through which the scan and the bulletin writer report their progress.
#pragma once

#include <cstdint>

namespace corvwait {

/// Receives progress; the screen shows it.
class ProgressHook {
 public:
  virtual ~ProgressHook() = default;
  /// The countdown: for each of from, from - 1, ..., to in turn (none when to > from), how many
  /// index records still follow the one about to be read.
  virtual void showRecordsLeft(std::int64_t from, std::int64_t to) = 0;
  /// Before each entry is written: its number, from 1.
  virtual void showEntryNumber(std::int64_t entry) = 0;
};

/// A hook that shows nothing.
class SilentProgress final : public ProgressHook {
 public:
  void showRecordsLeft(std::int64_t, std::int64_t) override {}
  void showEntryNumber(std::int64_t) override {}
};

}  // namespace corvwait
