// The fake platform's model of the system's file cache for one file: which 4 KiB pages are in
// it, so that a test sees which reads would have waited for the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvwait {

class FakePageCache {
 public:
  static constexpr std::uint64_t kPage = 4096;

  /// Takes every page out: each is then in only once a plain read brought it in.
  void evict() {
    cold_ = true;
    pageCached_.clear();
  }
  bool cached(std::uint64_t page) const {
    return !cold_ || (page < pageCached_.size() && pageCached_[static_cast<std::size_t>(page)]);
  }
  /// Takes the pages of bytes [from, to) into the cache; returns whether any was missing.
  bool bringIn(std::uint64_t from, std::uint64_t to) {
    bool missing = false;
    if (!cold_ || from >= to) return false;
    for (std::uint64_t page = from / kPage; page <= (to - 1) / kPage; ++page) {
      const auto at = static_cast<std::size_t>(page);
      if (at >= pageCached_.size()) pageCached_.resize(at + 1, false);
      missing = missing || !pageCached_[at];
      pageCached_[at] = true;
    }
    return missing;
  }

 private:
  bool cold_ = false;  // Until evicted, every page is in.
  std::vector<bool> pageCached_;
};

}  // namespace corvwait
