// One name of the tally and the messages that wait for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "run/text.h"

namespace corvwait {

/// The width of a name field of an index record, and so of every name the tally stores.
inline constexpr std::size_t kNameWidth = 25;

/// A caller's name, as first stored (25 bytes, every byte kept), and its count.
struct TallyEntry {
  Text name;               ///< The key field of the first qualifying record, byte for byte.
  std::int64_t count = 0;  ///< Qualifying index records found under this name.
  friend bool operator==(const TallyEntry&, const TallyEntry&) = default;
};

/// The tally: entries in the order their names first qualified, or ordered by name.
using TallyTable = std::vector<TallyEntry>;

}  // namespace corvwait
