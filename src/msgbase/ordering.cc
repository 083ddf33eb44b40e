// Performance-critical: every run orders its whole tally here. A change is checked by
// `bash bench/compare.sh OLD NEW` (the same bytes) and
// `build/bench/corvwait_benchmarks --benchmark_filter=OrderTally`; the tests compare it with a
// stable sort by compareText (ordering_test.cc) and an exchange sort (scan_test.cc's
// referenceTally).
#include "msgbase/ordering.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"

namespace corvwait {
namespace {

/// A stored name from a byte on before which the names being sorted agree (those bytes decide
/// nothing), as four words whose order as unsigned numbers is the byte order of the name from
/// there, zeros past its end; the last word holds the byte at 24 on top and the entry's place in
/// the tally below it, so that equal names keep their tally order and no two keys are equal.
struct SortKey {
  std::array<std::uint64_t, 4> words;

  friend bool operator<(const SortKey& a, const SortKey& b) {
    if (a.words[0] != b.words[0]) return a.words[0] < b.words[0];
    if (a.words[1] != b.words[1]) return a.words[1] < b.words[1];
    if (a.words[2] != b.words[2]) return a.words[2] < b.words[2];
    return a.words[3] < b.words[3];
  }
};

/// The word with its bytes in reverse order (compilers make this one instruction).
constexpr std::uint64_t byteSwapped(std::uint64_t w) {
  w = (w & 0x00FF'00FF'00FF'00FFull) << 8 | ((w >> 8) & 0x00FF'00FF'00FF'00FFull);
  w = (w & 0x0000'FFFF'0000'FFFFull) << 16 | ((w >> 16) & 0x0000'FFFF'0000'FFFFull);
  return w << 32 | w >> 32;
}

/// Eight bytes, the first the most significant: one load, not eight.
std::uint64_t bigEndianWord(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  if constexpr (std::endian::native == std::endian::little) word = byteSwapped(word);
  return word;
}

/// The name's bytes, and room behind them that stays zero, for keys that start past byte 0.
struct NameBytes {
  std::array<char, 2 * kNameWidth> bytes{};

  SortKey sortKey(const EntryName& name, std::size_t shared, std::size_t place) {
    std::memcpy(bytes.data(), name.view().data(), kNameWidth);
    const char* from = bytes.data() + shared;
    return {{bigEndianWord(from), bigEndianWord(from + 8), bigEndianWord(from + 16),
             std::uint64_t{static_cast<unsigned char>(from[24])} << 56 | place}};
  }
};

/// The place bits of a key's last word.
constexpr std::uint64_t kPlaceBits = (std::uint64_t{1} << 56) - 1;
/// From this many names on, radixOrder: its tables of 65,536 counts cost less than the
/// comparisons they save.
constexpr std::size_t kRadixLeast = 32768;

/// How many leading bytes all the names share, at most kNameWidth - 1.
std::size_t sharedBytes(const TallyTable& table) {
  std::array<std::uint64_t, 4> first{};
  std::memcpy(first.data(), table.front().name.view().data(), kNameWidth);
  std::array<std::uint64_t, 4> differs{};
  for (const TallyEntry& entry : table) {
    std::array<std::uint64_t, 4> words{};
    std::memcpy(words.data(), entry.name.view().data(), kNameWidth);
    for (std::size_t i = 0; i < words.size(); ++i) differs[i] |= words[i] ^ first[i];
  }
  for (std::size_t i = 0; i < differs.size(); ++i) {
    if (differs[i] == 0) continue;
    // The word's first byte in memory is its lowest on little-endian machines, its highest
    // on big-endian ones.
    const int bit = std::endian::native == std::endian::little ? std::countr_zero(differs[i])
                                                               : std::countl_zero(differs[i]);
    return std::min(kNameWidth - 1, 8 * i + static_cast<std::size_t>(bit) / 8);
  }
  return kNameWidth - 1;
}

/// The bits of a grouped key that hold the entry's place: every place below kRadixLeast fits.
constexpr unsigned kGroupedPlaceBits = 16;
static_assert(kRadixLeast <= std::size_t{1} << kGroupedPlaceBits);
constexpr std::uint64_t kGroupedPlaceMask = (std::uint64_t{1} << kGroupedPlaceBits) - 1;
/// How many of a name's bytes a grouped key holds above the place.
constexpr std::size_t kGroupedKeyBytes = 8 - kGroupedPlaceBits / 8;
/// From this many keys on, a group is spread by the top byte of its keys before it is sorted:
/// sorting that many keys at once costs more in comparisons that the processor guesses wrong
/// than the spreading costs (30,000 names of letters: 1.1 ms sorted whole, 0.6 ms spread, as
/// `build/bench/corvwait_benchmarks --benchmark_filter=OrderTally/names:30000` times them).
constexpr std::size_t kSpreadLeast = 256;

/// Sorts a group of grouped keys: spread by their top byte into spare, room for as many, each
/// part sorted there, and all copied back.
void spreadAndSort(std::span<std::uint64_t> keys, std::span<std::uint64_t> spare) {
  constexpr std::size_t kParts = 256;
  std::array<std::uint32_t, kParts + 1> partStart{};
  for (const std::uint64_t key : keys) ++partStart[static_cast<std::size_t>(key >> 56) + 1];
  for (std::size_t part = 1; part <= kParts; ++part) partStart[part] += partStart[part - 1];
  std::array<std::uint32_t, kParts + 1> partNext = partStart;
  for (const std::uint64_t key : keys) spare[partNext[static_cast<std::size_t>(key >> 56)]++] = key;
  for (std::size_t part = 0; part < kParts; ++part) {
    std::sort(spare.begin() + static_cast<std::ptrdiff_t>(partStart[part]),
              spare.begin() + static_cast<std::ptrdiff_t>(partStart[part + 1]));
  }
  std::copy(spare.begin(), spare.end(), keys.begin());
}

/// The places of the entries in their order, for fewer than kRadixLeast names: the names
/// spread by their first byte past the shared ones, which their order looks at first; each such
/// group sorted as single words, the next kGroupedKeyBytes bytes above the place (a large group
/// spread once more first); and only where those bytes agree, the names sorted again by the
/// bytes after them. Words sort far faster than whole keys, and few names agree on so many
/// bytes.
std::vector<std::uint32_t> groupedOrder(const TallyTable& table, std::size_t shared) {
  constexpr std::size_t kGroups = 256;
  const std::size_t n = table.size();
  std::array<std::size_t, kGroups + 1> groupStart{};
  for (const TallyEntry& entry : table) {
    ++groupStart[static_cast<unsigned char>(entry.name[shared]) + std::size_t{1}];
  }
  for (std::size_t group = 1; group <= kGroups; ++group) {
    groupStart[group] += groupStart[group - 1];
  }
  // The word after the group's byte: read from the name itself while eight bytes remain in
  // it, else from a copy with zeros behind it.
  const std::size_t from = shared + 1;
  NameBytes name;
  const auto leadWord = [&](const EntryName& entryName) {
    if (from + 8 <= kNameWidth) return bigEndianWord(entryName.view().data() + from);
    return name.sortKey(entryName, from, 0).words[0];
  };
  std::vector<std::uint64_t> keys(n);
  std::array<std::size_t, kGroups + 1> groupNext = groupStart;
  for (std::size_t place = 0; place < n; ++place) {
    const EntryName& entryName = table[place].name;
    keys[groupNext[static_cast<unsigned char>(entryName[shared])]++] =
        (leadWord(entryName) & ~kGroupedPlaceMask) | place;
  }
  // Names that agree on the bytes in their keys agree from the group's byte up to here.
  const std::size_t rest = std::min(from + kGroupedKeyBytes, kNameWidth);
  std::vector<std::uint64_t> spare;  // Only for a group of kSpreadLeast keys or more.
  std::vector<SortKey> run;
  const auto sameBytes = [](std::uint64_t a, std::uint64_t b) {
    return (a ^ b) <= kGroupedPlaceMask;
  };
  for (std::size_t group = 0; group < kGroups; ++group) {
    const std::size_t size = groupStart[group + 1] - groupStart[group];
    const std::span<std::uint64_t> keysOfGroup(keys.data() + groupStart[group], size);
    if (size < kSpreadLeast) {
      std::sort(keysOfGroup.begin(), keysOfGroup.end());
    } else {
      spare.resize(std::max(spare.size(), size));
      spreadAndSort(keysOfGroup, std::span(spare.data(), size));
    }
    for (std::size_t k = 1; k < size; ++k) {
      if (!sameBytes(keysOfGroup[k], keysOfGroup[k - 1])) continue;
      const std::size_t first = k - 1;
      std::size_t end = k + 1;
      while (end < size && sameBytes(keysOfGroup[end], keysOfGroup[first])) ++end;
      run.clear();
      for (std::size_t i = first; i < end; ++i) {
        const auto place = static_cast<std::size_t>(keysOfGroup[i] & kGroupedPlaceMask);
        run.push_back(name.sortKey(table[place].name, rest, place));
      }
      std::sort(run.begin(), run.end());
      for (std::size_t i = first; i < end; ++i) {
        keysOfGroup[i] =
            (keysOfGroup[i] & ~kGroupedPlaceMask) | (run[i - first].words[3] & kPlaceBits);
      }
      k = end;
    }
  }
  std::vector<std::uint32_t> order(n);
  for (std::size_t k = 0; k < n; ++k) {
    order[k] = static_cast<std::uint32_t>(keys[k] & kGroupedPlaceMask);
  }
  return order;
}

/// The first eight bytes of a key and the entry's place.
struct Lead {
  std::uint64_t lead;
  std::uint32_t place;
};

/// The places of the entries in their order, for many names: the first eight bytes of the keys
/// sorted by their four 16-bit digits from the last (a digit that all keys share is passed
/// over), then each run of keys whose first eight bytes agree sorted by the whole key. Each
/// name costs a few steps per digit instead of the many comparisons that a sort needs when
/// names share long beginnings.
std::vector<std::uint32_t> radixOrder(const TallyTable& table, std::size_t shared) {
  constexpr std::size_t kDigits = 4;
  constexpr std::size_t kValues = 65536;
  const std::size_t n = table.size();
  std::vector<Lead> leads(n);
  NameBytes name;
  for (std::size_t place = 0; place < n; ++place) {
    leads[place] = {name.sortKey(table[place].name, shared, place).words[0],
                    static_cast<std::uint32_t>(place)};
  }
  std::vector<std::uint32_t> counts(kDigits * kValues);
  for (const Lead& lead : leads) {
    for (std::size_t d = 0; d < kDigits; ++d)
      ++counts[d * kValues + ((lead.lead >> (16 * d)) & 0xFFFF)];
  }
  std::vector<Lead> sorted(n);
  for (std::size_t d = 0; d < kDigits; ++d) {
    std::uint32_t* count = counts.data() + d * kValues;
    if (count[(leads[0].lead >> (16 * d)) & 0xFFFF] == n) continue;
    std::uint32_t next = 0;
    for (std::size_t value = 0; value < kValues; ++value) next += std::exchange(count[value], next);
    for (const Lead& lead : leads) sorted[count[(lead.lead >> (16 * d)) & 0xFFFF]++] = lead;
    leads.swap(sorted);
  }
  std::vector<std::uint32_t> order(n);
  std::vector<SortKey> run;
  for (std::size_t first = 0; first < n;) {
    std::size_t end = first + 1;
    while (end < n && leads[end].lead == leads[first].lead) ++end;
    if (end - first == 1) {
      order[first] = leads[first].place;
    } else {
      run.clear();
      for (std::size_t k = first; k < end; ++k) {
        run.push_back(name.sortKey(table[leads[k].place].name, shared, leads[k].place));
      }
      std::sort(run.begin(), run.end());
      for (std::size_t k = first; k < end; ++k) {
        order[k] = static_cast<std::uint32_t>(run[k - first].words[3] & kPlaceBits);
      }
    }
    first = end;
  }
  return order;
}

}  // namespace

void orderTally(TallyTable& table) {
  const bool allStored = table.size() <= std::numeric_limits<std::uint32_t>::max() &&
                         std::all_of(table.begin(), table.end(), [](const TallyEntry& entry) {
                           return entry.name.size() == kNameWidth;
                         });
  if (!allStored) {
    std::stable_sort(table.begin(), table.end(), [](const TallyEntry& a, const TallyEntry& b) {
      return compareText(a.name, b.name) < 0;
    });
    return;
  }
  if (table.size() < 2) return;
  // Names of one length: sorting their fixed-size keys and moving each entry about once is far
  // cheaper than a sort that compares and moves the texts themselves. The keys start at the
  // first byte that not all names share: "Caller 000123" and its like differ only from byte 7.
  const std::size_t shared = sharedBytes(table);
  std::vector<std::uint32_t> order =
      table.size() < kRadixLeast ? groupedOrder(table, shared) : radixOrder(table, shared);
  // The entries moved into place along the cycles of the order, in the table itself: place k
  // takes the entry from the place order names. A place that is done names itself.
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    TallyEntry carried = std::move(table[start]);
    std::size_t k = start;
    while (order[k] != start) {
      const std::size_t from = order[k];
      table[k] = std::move(table[from]);
      order[k] = static_cast<std::uint32_t>(k);
      k = from;
    }
    table[k] = std::move(carried);
    order[k] = static_cast<std::uint32_t>(k);
  }
}

}  // namespace corvwait
