#include "msgbase/ordering.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"

namespace corvwait {
namespace {

/// A stored name as four words whose order as unsigned numbers is the byte order of the name,
/// the last word holding byte 25 on top and the entry's place in the tally below it, so that
/// equal names keep their tally order and no two keys are equal.
struct SortKey {
  std::array<std::uint64_t, 4> words;

  friend bool operator<(const SortKey& a, const SortKey& b) {
    if (a.words[0] != b.words[0]) return a.words[0] < b.words[0];
    if (a.words[1] != b.words[1]) return a.words[1] < b.words[1];
    if (a.words[2] != b.words[2]) return a.words[2] < b.words[2];
    return a.words[3] < b.words[3];
  }
};

/// Eight bytes, the first the most significant.
std::uint64_t bigEndianWord(const char* bytes) {
  std::uint64_t word = 0;
  for (int i = 0; i < 8; ++i) word = word << 8 | static_cast<unsigned char>(bytes[i]);
  return word;
}

SortKey sortKey(std::string_view name, std::size_t place) {
  const char* bytes = name.data();
  return {{bigEndianWord(bytes), bigEndianWord(bytes + 8), bigEndianWord(bytes + 16),
           std::uint64_t{static_cast<unsigned char>(bytes[24])} << 56 | place}};
}

}  // namespace

void orderTally(TallyTable& table) {
  const bool allStored = table.size() < (std::uint64_t{1} << 56) &&
                         std::all_of(table.begin(), table.end(), [](const TallyEntry& entry) {
                           return entry.name.size() == kNameWidth;
                         });
  if (!allStored) {
    std::stable_sort(table.begin(), table.end(), [](const TallyEntry& a, const TallyEntry& b) {
      return compareText(a.name, b.name) < 0;
    });
    return;
  }
  // Names of one length: sorting their fixed-size keys and moving each entry about once is far
  // cheaper than a sort that compares and moves the texts themselves.
  // The keys are first spread by the first byte of their names, which their order looks at
  // first: sorting each of these groups takes fewer rounds than sorting all the keys at once.
  constexpr std::size_t kGroups = 256;
  std::array<std::size_t, kGroups + 1> groupStart{};
  for (const TallyEntry& entry : table) {
    ++groupStart[static_cast<unsigned char>(entry.name[0]) + std::size_t{1}];
  }
  for (std::size_t group = 1; group <= kGroups; ++group) {
    groupStart[group] += groupStart[group - 1];
  }
  std::vector<SortKey> keys(table.size());
  std::array<std::size_t, kGroups + 1> groupNext = groupStart;
  for (std::size_t place = 0; place < table.size(); ++place) {
    keys[groupNext[static_cast<unsigned char>(table[place].name[0])]++] =
        sortKey(table[place].name, place);
  }
  for (std::size_t group = 0; group < kGroups; ++group) {
    std::sort(keys.begin() + static_cast<std::ptrdiff_t>(groupStart[group]),
              keys.begin() + static_cast<std::ptrdiff_t>(groupStart[group + 1]));
  }
  // The entries moved into place along the cycles of the order, in the table itself: place k
  // takes the entry from the place its key names. A key whose place is done names itself.
  constexpr std::uint64_t kPlaceBits = (std::uint64_t{1} << 56) - 1;
  const auto source = [&](std::size_t k) {
    return static_cast<std::size_t>(keys[k].words[3] & kPlaceBits);
  };
  const auto markDone = [&](std::size_t k) { keys[k].words[3] = k; };
  for (std::size_t start = 0; start < keys.size(); ++start) {
    if (source(start) == start) continue;
    TallyEntry carried = std::move(table[start]);
    std::size_t k = start;
    while (source(k) != start) {
      const std::size_t from = source(k);
      table[k] = std::move(table[from]);
      markDone(k);
      k = from;
    }
    table[k] = std::move(carried);
    markDone(k);
  }
}

}  // namespace corvwait
