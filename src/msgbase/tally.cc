// Performance-critical: see tally.h for the bench and compare commands and the reference the
// tests compare the tally with.
#include "msgbase/tally.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "base/failure.h"
#include "msgbase/case_words.h"

namespace corvwait {
namespace {

constexpr std::size_t kFirstSlots = 8192;

/// Whether two short keys hold the same words (compared here rather than by a library call).
bool sameWords(const std::array<std::uint64_t, 4>& a, const std::array<std::uint64_t, 4>& b) {
  return ((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2]) | (a[3] ^ b[3])) == 0;
}

}  // namespace

Tally::Tally() : slots_(kFirstSlots), slotMask_(kFirstSlots - 1) {}

inline Tally::Key Tally::shortKey(std::string_view name, std::uint32_t& hash) {
  // A 25-byte field padded with spaces is equal to another under the lookup rule exactly when
  // both are equal once upper-cased: no trimming needed. A shorter name is padded the same way.
  Key key;
  auto& words = key.words;
  if (name.size() == kShortKey) {
    std::memcpy(words.data(), name.data(), kShortKey);
  } else {
    std::array<char, kShortKey> padded;
    padded.fill(' ');
    std::copy(name.begin(), name.end(), padded.begin());
    std::memcpy(words.data(), padded.data(), kShortKey);
  }
  // The last byte at the bottom of the fourth word, where fieldWords puts it for count's
  // lookups: the first byte of a word in memory is its top one on big-endian machines.
  if constexpr (std::endian::native == std::endian::big) words[3] >>= 56;
  for (std::uint64_t& word : words) word = upperAsciiWord(word);
  hash = hashOf(words);
  return key;
}

Tally::Key Tally::keyOf(std::string_view name, std::uint32_t& hash, Text& bytes) {
  const std::string_view trimmed = trimRight(name);
  if (trimmed.size() <= kShortKey) return shortKey(trimmed, hash);
  bytes = upperAscii(trimmed);
  std::uint64_t h = trimmed.size();
  for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 0x1000'0000'01B3ull;
  hash = finishHash(h);
  Key key;
  key.words[3] = kLongKey;
  return key;
}

inline std::size_t Tally::findSlot(const Key& key, std::uint32_t hash, const Text& bytes) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t place = hash & mask;; place = (place + 1) & mask) {
    const Slot& slot = slots_[place];
    if (slot.entryPlusOne == 0) return place;
    if (slot.hash != hash) continue;
    const auto& stored = keys_[slot.entryPlusOne - 1].words;
    if (key.words[3] != kLongKey
            ? sameWords(stored, key.words)
            : stored[3] == kLongKey && longKeys_[static_cast<std::size_t>(stored[0])] == bytes) {
      return place;
    }
  }
}

std::optional<std::size_t> Tally::findTallyEntry(std::string_view name) const {
  std::uint32_t hash = 0;
  Text bytes;
  const Key key = keyOf(name, hash, bytes);
  const Slot& slot = slots_[findSlot(key, hash, bytes)];
  if (slot.entryPlusOne == 0) return std::nullopt;
  return slot.entryPlusOne - 1;
}

[[gnu::noinline]] void Tally::addStored(Slot& slot, const char* field, std::uint32_t hash) {
  Key key;
  key.words = fieldWords(field);
  for (std::uint64_t& word : key.words) word = upperAsciiWord(word);
  addEntry(slot, key, hash, std::string_view(field, kShortKey), Text());
}

void Tally::countOther(std::string_view name) {
  std::uint32_t hash = 0;
  Text bytes;
  const Key key = keyOf(name, hash, bytes);
  Slot& slot = slots_[findSlot(key, hash, bytes)];
  if (slot.entryPlusOne != 0) {
    ++keys_[slot.entryPlusOne - 1].count;
    return;
  }
  addEntry(slot, key, hash, name, std::move(bytes));
}

void Tally::addEntry(Slot& slot, Key key, std::uint32_t hash, std::string_view name, Text bytes) {
  if (entries_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) throw std::bad_alloc();
  if (key.words[3] == kLongKey) {
    // A long key's masks stay zero, so countStored would take a kShortKey-byte field whose
    // hash equals a long key's for that key. The contract: a tally that counts stored fields
    // (count with kShortKey bytes, countQueued) is given no name longer than kShortKey bytes
    // once trimmed. The scan keeps it, as it counts only the 25-byte name fields; only names
    // of other lengths (the tests') reach the long keys and findSlot, which compares them.
    key.words[0] = longKeys_.size();
    longKeys_.push_back(std::move(bytes));
  } else {
    for (std::size_t i = 0; i < key.words.size(); ++i) {
      key.compared[i] = caseBlindMask(key.words[i]);
    }
  }
  entries_.push_back({EntryName(name), 0});
  key.count = 1;
  keys_.push_back(key);
  slot = {hash, static_cast<std::uint32_t>(entries_.size())};
  if (entries_.size() * 2 > slots_.size()) grow();
}

void Tally::grow() {
  std::vector<Slot> larger(slots_.size() * 2);
  const std::size_t mask = larger.size() - 1;
  for (const Slot& slot : slots_) {
    if (slot.entryPlusOne == 0) continue;
    std::size_t place = slot.hash & mask;
    while (larger[place].entryPlusOne != 0) place = (place + 1) & mask;
    larger[place] = slot;
  }
  slots_ = std::move(larger);
  slotMask_ = mask;
}

void Tally::reserve(std::size_t entries) {
  entries_.reserve(entries);
  keys_.reserve(entries);
}

void Tally::flushQueued() {
  // The keys not yet asked for, then the lookups in their order.
  for (std::size_t i = std::max(countedFromQueue_, queued_ - std::min(queued_, kKeyAhead));
       i < queued_; ++i) {
    prefetchKeyOf(queue_[i % queue_.size()].hash);
  }
  for (; countedFromQueue_ < queued_; ++countedFromQueue_) {
    const Queued& due = queue_[countedFromQueue_ % queue_.size()];
    countStored(due.field, due.hash);
  }
  queued_ = 0;
  countedFromQueue_ = 0;
}

TallyTable Tally::release() {
  for (std::size_t i = 0; i < entries_.size(); ++i) entries_[i].count = keys_[i].count;
  TallyTable entries = std::move(entries_);
  entries_ = {};
  keys_ = {};
  longKeys_ = {};
  // The slot table is cleared where it lies: a fresh one would be memory touched anew while a
  // scan's blocks are still held, raising the run's peak.
  slots_.assign(kFirstSlots, Slot{});
  slotMask_ = kFirstSlots - 1;
  return entries;
}

}  // namespace corvwait
