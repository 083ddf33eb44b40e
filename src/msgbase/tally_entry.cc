/*
 * Copies a name's bytes in place or to the heap by their number, and sets the size last.
 */
#include "msgbase/tally_entry.h"

#include <algorithm>
#include <limits>
#include <new>

namespace corvwait {

void EntryName::assign(std::string_view name) {
  if (name.size() > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  if (name.size() <= kNameWidth) {
    onHeap_.reset();
    std::copy(name.begin(), name.end(), inPlace_.begin());
  } else {
    // Allocated before a member changes, so a bad_alloc here leaves the old name whole.
    auto bytes = std::make_unique_for_overwrite<char[]>(name.size());
    std::copy(name.begin(), name.end(), bytes.get());
    onHeap_ = std::move(bytes);
  }
  size_ = static_cast<std::uint32_t>(name.size());
}

}  // namespace corvwait
