// The name table of a scan: per name, the messages that wait for it.
//
// Performance-critical: the scan counts every qualifying index record here. A change is checked
// by `bash bench/compare.sh OLD NEW` (the same bytes), `bash bench/run.sh` (instructions per
// index record) and `build/bench/corvwait_benchmarks --benchmark_filter=TallyLookup`; the tests
// compare it with the lookup rule itself, names trimmed and upper-cased (tally_test.cc), and
// with a linear search (scan_test.cc's referenceTally).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "msgbase/tally_entry.h"

namespace corvwait {

/// The tally being built: entries in the order their names first qualified, and a lookup by
/// name with trailing spaces and the case of a-z ignored.
class Tally {
 public:
  Tally();

  /// The entry whose name equals name under the lookup rule, or nothing. Reference code for
  /// the tests (a run counts names and never asks for one), kept here rather than in
  /// tests/support because it reads the table's private keys and places.
  std::optional<std::size_t> findTallyEntry(std::string_view name) const;
  /// Counts one message for name: adds 1 to its entry, or stores name as a new entry. Inline:
  /// the scan calls it for every counted record.
  void count(std::string_view name);
  /// Whether the tables have outgrown the caches nearest the processor, so that a lookup waits
  /// on memory and counting through countQueued pays for its queue.
  bool lookupsWaitOnMemory() const { return entries_.size() >= kQueuedFromEntries; }
  /// count(name), its lookup started here and finished some names later, while the lookups of
  /// the names after it are under way: the names count in the order given, and the entry of a
  /// new one is added before the next is counted. A name of kShortKey bytes must stay readable
  /// until flushQueued(); nothing but countQueued may touch the tally before that call.
  void countQueued(std::string_view name);
  /// Finishes the lookups countQueued left under way.
  void flushQueued();
  /// Makes room for up to `entries` entries at once, so that the tables do not move while they
  /// grow to that many; room not filled is never touched.
  void reserve(std::size_t entries);
  std::size_t size() const { return entries_.size(); }
  /// Hands the entries over, leaving the tally empty.
  TallyTable release();

 private:
  /// The lookup form of a name (trailing spaces dropped, a-z upper-cased) and its count. One
  /// of at most kShortKey bytes is held padded with spaces to kShortKey bytes in four words,
  /// the last seven bytes zero, beside the caseBlindMask of each word; a longer one lives in
  /// `longKeys_`, and its words hold its index and kLongKey.
  struct Key {
    std::array<std::uint64_t, 4> words{};
    std::array<std::uint64_t, 4> compared{};
    std::int64_t count = 0;
  };
  /// One place of the open-addressing table: a key's hash and its entry number plus one.
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t entryPlusOne = 0;  // 0: the place is free.
  };
  static constexpr std::size_t kShortKey = kNameWidth;
  static constexpr std::uint64_t kLongKey = ~std::uint64_t{0};

  static constexpr std::uint64_t kSpaces = 0x2020'2020'2020'2020ull;

  /// countQueued asks for a name's table place kSlotAhead names before its lookup and for its
  /// key kKeyAhead names before it (both measured with
  /// `build/bench/corvwait_benchmarks --benchmark_filter=TallyLookupQueued`: the slot's load has to
  /// be done when its key is asked for). Below kQueuedFromEntries entries the tables stay in the
  /// nearest caches and the queue costs more than it saves (measured; see lookupsWaitOnMemory).
  static constexpr std::size_t kSlotAhead = 16;
  static constexpr std::size_t kKeyAhead = 8;
  static constexpr std::size_t kQueuedFromEntries = 8192;
  /// A name whose lookup countQueued has started.
  struct Queued {
    const char* field;
    std::uint32_t hash;
  };

  /// The last step of every hash: mixes each bit of h into the 32 bits kept.
  static std::uint32_t finishHash(std::uint64_t h) {
    h ^= h >> 31;
    h *= 0xBF58'476D'1CE4'E5B9ull;
    h ^= h >> 29;
    return static_cast<std::uint32_t>(h >> 32);
  }
  /// The hash of a short key's words, the same for words that differ in the case of letters.
  static std::uint32_t hashOf(const std::array<std::uint64_t, 4>& words) {
    // Every byte with its case bit set, so that a key field can be hashed before it is
    // upper-cased. Rotations keep equal words in different places apart; the finish mixes
    // every bit.
    return finishHash((words[0] | kSpaces) + std::rotl(words[1] | kSpaces, 19) +
                      std::rotl(words[2] | kSpaces, 38) +
                      (words[3] | kSpaces) * 0x9E37'79B9'7F4A'7C15ull);
  }
  /// The words of a stored key field as they are: 24 bytes, then the last one alone.
  static std::array<std::uint64_t, 4> fieldWords(const char* field) {
    // Word by word: the compilers then keep them in registers.
    std::uint64_t first, second, third;
    std::memcpy(&first, field, 8);
    std::memcpy(&second, field + 8, 8);
    std::memcpy(&third, field + 16, 8);
    return {first, second, third, static_cast<unsigned char>(field[kShortKey - 1])};
  }
  /// The lookup form of a name of at most kShortKey bytes, and its hash.
  static Key shortKey(std::string_view name, std::uint32_t& hash);
  /// The lookup form of a name of any length and its hash; the bytes of a key that stays
  /// longer than kShortKey once trimmed go to bytes, its words then naming kLongKey alone.
  static Key keyOf(std::string_view name, std::uint32_t& hash, Text& bytes);
  /// The place that holds key, or the free place where it would go; bytes are those of a long
  /// key.
  std::size_t findSlot(const Key& key, std::uint32_t hash, const Text& bytes) const;
  /// count for a name of other than kShortKey bytes.
  void countOther(std::string_view name);
  /// count for a stored key field of kShortKey bytes whose words hash to hash.
  void countStored(const char* field, std::uint32_t hash);
  /// Asks for the key that the table place of hash names, if any.
  void prefetchKeyOf(std::uint32_t hash) const;
  /// A new entry for a stored key field of kShortKey bytes.
  void addStored(Slot& slot, const char* field, std::uint32_t hash);
  void addEntry(Slot& slot, Key key, std::uint32_t hash, std::string_view name, Text bytes);
  void grow();

  TallyTable entries_;     // Names; their counts are filled in by release().
  std::vector<Key> keys_;  // Parallel to entries_.
  std::vector<Text> longKeys_;
  std::vector<Slot> slots_;   // A power of two in size, at most half full.
  std::size_t slotMask_ = 0;  // slots_.size() - 1, kept at hand for the lookups.
  // countQueued's names, queued_ of them: the last one in queue_[(queued_ - 1) % size].
  std::array<Queued, 2 * kSlotAhead> queue_{};
  std::size_t queued_ = 0;
  std::size_t countedFromQueue_ = 0;
};

inline void Tally::count(std::string_view name) {
  if (name.size() != kShortKey) return countOther(name);
  countStored(name.data(), hashOf(fieldWords(name.data())));
}

inline void Tally::countStored(const char* field, std::uint32_t hash) {
  // A stored key field, the common case: its words as they are, hashed without regard to case
  // and compared with a stored key outside its letters' case bits. The lookup has no
  // long-key test: the tally it runs in holds no long key (see addEntry).
  const std::array<std::uint64_t, 4> words = fieldWords(field);
  const std::size_t mask = slotMask_;
  for (std::size_t place = hash & mask;; place = (place + 1) & mask) {
    Slot& slot = slots_[place];
    if (slot.entryPlusOne == 0) return addStored(slot, field, hash);
    if (slot.hash != hash) continue;
    Key& stored = keys_[slot.entryPlusOne - 1];
    const auto& s = stored.words;
    const auto& k = stored.compared;
    if ((((words[0] ^ s[0]) & k[0]) | ((words[1] ^ s[1]) & k[1]) | ((words[2] ^ s[2]) & k[2]) |
         ((words[3] ^ s[3]) & k[3])) == 0) {
      ++stored.count;
      return;
    }
  }
}

inline void Tally::prefetchKeyOf(std::uint32_t hash) const {
  // The place's first try only: following its probes costs more than their misses save.
  const Slot& slot = slots_[hash & slotMask_];
  if (slot.hash != hash || slot.entryPlusOne == 0) return;
  // A key spans two cache lines; its count, written, sits in the second.
  const Key* key = &keys_[slot.entryPlusOne - 1];
  __builtin_prefetch(key, 1);
  __builtin_prefetch(reinterpret_cast<const char*>(key + 1) - 1, 1);
}

inline void Tally::countQueued(std::string_view name) {
  if (name.size() != kShortKey) {
    flushQueued();
    return countOther(name);
  }
  const std::uint32_t hash = hashOf(fieldWords(name.data()));
  __builtin_prefetch(&slots_[hash & slotMask_]);
  queue_[queued_++ % queue_.size()] = {name.data(), hash};
  if (queued_ - countedFromQueue_ > kKeyAhead) {
    prefetchKeyOf(queue_[(queued_ - 1 - kKeyAhead) % queue_.size()].hash);
  }
  if (queued_ - countedFromQueue_ > kSlotAhead) {
    const Queued& due = queue_[countedFromQueue_++ % queue_.size()];
    countStored(due.field, due.hash);
  }
}

}  // namespace corvwait
