#include "msgbase/tally.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "run/failure.h"

namespace corvwait {
namespace {

constexpr std::uint64_t kEveryByte = 0x0101'0101'0101'0101ull;
constexpr std::uint64_t kHighBits = 0x8080'8080'8080'8080ull;
constexpr std::uint64_t kSpaces = 0x2020'2020'2020'2020ull;
constexpr std::size_t kFirstSlots = 8192;

/// The eight bytes of a word with a-z upper-cased, all at once.
std::uint64_t upperWord(std::uint64_t word) {
  const std::uint64_t low7 = word & ~kHighBits;  // No byte carries into the next below.
  const std::uint64_t fromA = low7 + kEveryByte * (0x80 - 'a');
  const std::uint64_t pastZ = low7 + kEveryByte * (0x80 - 'z' - 1);
  const std::uint64_t isLower = fromA & ~pastZ & ~word & kHighBits;
  return word ^ (isLower >> 2);  // 0x80 >> 2 is the 0x20 between the cases.
}

/// The bit between the cases of every byte of an upper-cased word that is a letter A-Z.
std::uint64_t letterBits(std::uint64_t word) {
  const std::uint64_t low7 = word & ~kHighBits;
  const std::uint64_t fromA = low7 + kEveryByte * (0x80 - 'A');
  const std::uint64_t pastZ = low7 + kEveryByte * (0x80 - 'Z' - 1);
  return (fromA & ~pastZ & ~word & kHighBits) >> 2;
}

/// Whether two short keys hold the same words (compared here rather than by a library call).
bool sameWords(const std::array<std::uint64_t, 4>& a, const std::array<std::uint64_t, 4>& b) {
  return ((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2]) | (a[3] ^ b[3])) == 0;
}

std::uint32_t finishHash(std::uint64_t h) {
  h ^= h >> 31;
  h *= 0xBF58'476D'1CE4'E5B9ull;
  h ^= h >> 29;
  return static_cast<std::uint32_t>(h >> 32);
}

/// The board test of a message record: status 0 and a board that equals the configured
/// board once both are trimmed and upper-cased. That is the configured board, trimmed and
/// upper-cased and padded with spaces to the field's 35 bytes, equal to the field outside the
/// case bit of the letters it holds: compared as five overlapping words.
class BoardTest {
 public:
  explicit BoardTest(std::string_view boardName) {
    const Text key = upperAscii(trimRight(boardName));
    possible_ = key.size() <= kBoardWidth;  // A longer board agrees with no field.
    if (!possible_) return;
    std::array<char, kBoardWidth> field;
    field.fill(' ');
    std::copy(key.begin(), key.end(), field.begin());
    for (std::size_t i = 0; i < kOffsets.size(); ++i) {
      std::memcpy(&words_[i], field.data() + kOffsets[i], 8);
      compared_[i] = ~letterBits(words_[i]);
    }
  }

  bool counts(const MessageRecordView& record) const {
    if (!possible_ || record.messageStatus() != 0) return false;
    const std::uint8_t* board = record.bytes.data() + 1301;
    std::uint64_t differs = 0;
    for (std::size_t i = 0; i < kOffsets.size(); ++i) {
      std::uint64_t word;
      std::memcpy(&word, board + kOffsets[i], 8);
      differs |= (word ^ words_[i]) & compared_[i];
    }
    return differs == 0;
  }

 private:
  static constexpr std::array<std::size_t, 5> kOffsets = {0, 8, 16, 24, kBoardWidth - 8};
  bool possible_ = false;
  std::array<std::uint64_t, kOffsets.size()> words_{};
  std::array<std::uint64_t, kOffsets.size()> compared_{};
};

/// What the scan knows of each message record; filled by batch reads, looked up per index
/// record.
class MessageVerdicts final : public MessageRecordVisitor {
 public:
  enum Verdict : std::uint8_t { kUnknown, kWanted, kCounts, kPassedOver, kRefused };

  explicit MessageVerdicts(std::string_view boardName)
      : board_(boardName),
        verdicts_(static_cast<std::size_t>(kHighestMessageNumber) + 1, kUnknown) {}

  /// The verdict on message record n (1 to kHighestMessageNumber).
  Verdict& of(std::int64_t n) { return verdicts_[static_cast<std::size_t>(n)]; }
  /// Every wanted record number, in ascending order.
  void wantedInOrder(std::vector<std::int64_t>& wanted) const {
    wanted.clear();
    for (std::size_t n = 1; n < verdicts_.size(); ++n) {
      if (verdicts_[n] == kWanted) wanted.push_back(static_cast<std::int64_t>(n));
    }
  }
  /// Ends the run with the failure of the read that held message record n (refused).
  [[noreturn]] void failFor(std::int64_t n) const {
    for (const auto& [number, failure] : refusals_) {
      if (number == n) throw failure;
    }
    // Not reached: a record is marked refused only together with its failure.
    throw Failure(message::kPathFileAccessError, Step::kReadMessageRecord);
  }

  void visit(std::int64_t number, const MessageRecordView& record) override {
    if (number < 1 || number > kHighestMessageNumber) return;
    of(number) = board_.counts(record) ? kCounts : kPassedOver;
  }
  void refused(std::int64_t number, const Failure& failure) override {
    if (number < 1 || number > kHighestMessageNumber) return;
    of(number) = kRefused;
    refusals_.emplace_back(number, failure);
  }

 private:
  BoardTest board_;
  std::vector<Verdict> verdicts_;
  std::vector<std::pair<std::int64_t, Failure>> refusals_;
};

bool passesIndexTests(const IndexRecordView& entry) {
  return entry.indexStatus() == 0 && !entry.logonNameStartsBlank();
}

}  // namespace

Tally::Tally() : slots_(kFirstSlots) {}

inline std::uint32_t Tally::hashOf(const std::array<std::uint64_t, 4>& words) {
  // Every byte with its case bit set, so that a key field can be hashed before it is
  // upper-cased. Rotations keep equal words in different places apart; the finish mixes every
  // bit.
  return finishHash((words[0] | kSpaces) + std::rotl(words[1] | kSpaces, 19) +
                    std::rotl(words[2] | kSpaces, 38) +
                    (words[3] | kSpaces) * 0x9E37'79B9'7F4A'7C15ull);
}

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
  for (std::uint64_t& word : words) word = upperWord(word);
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
    if (key.words[3] != kLongKey ? sameWords(stored, key.words)
                                 : stored[3] == kLongKey && longKeys_[stored[0]] == bytes) {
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

void Tally::count(std::string_view name) {
  if (name.size() != kShortKey) return countOther(name);
  // A stored key field, the common case: its words as they are, hashed without regard to case
  // and compared with a stored key outside its letters' case bits. The lookup needs no
  // long-key test: a long key's last word can equal no short one.
  std::array<std::uint64_t, 4> words;
  std::memcpy(words.data(), name.data(), 3 * 8);
  words[3] = static_cast<unsigned char>(name[kShortKey - 1]);
  const std::uint32_t hash = hashOf(words);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t place = hash & mask;; place = (place + 1) & mask) {
    Slot& slot = slots_[place];
    if (slot.entryPlusOne == 0) return addStored(slot, words, hash, name);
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

[[gnu::noinline]] void Tally::addStored(Slot& slot, const std::array<std::uint64_t, 4>& words,
                                        std::uint32_t hash, std::string_view name) {
  Key key;
  for (std::size_t i = 0; i < words.size(); ++i) key.words[i] = upperWord(words[i]);
  addEntry(slot, key, hash, name, Text());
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
    key.words[0] = longKeys_.size();
    longKeys_.push_back(std::move(bytes));
  } else {
    for (std::size_t i = 0; i < key.words.size(); ++i) key.compared[i] = ~letterBits(key.words[i]);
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
}

void Tally::reserve(std::size_t entries) {
  entries_.reserve(entries);
  keys_.reserve(entries);
}

TallyTable Tally::release() {
  for (std::size_t i = 0; i < entries_.size(); ++i) entries_[i].count = keys_[i].count;
  TallyTable entries = std::move(entries_);
  entries_ = {};
  keys_ = {};
  longKeys_ = {};
  slots_ = std::vector<Slot>(kFirstSlots);
  return entries;
}

TallyTable tallyMessages(MessageBase& base, std::int64_t records,
                         const Configuration& configuration, ProgressHook& hook) {
  StepScope scope(Step::kTally);
  MessageVerdicts verdicts(configuration.boardName);
  const bool byAltName = configuration.nameSelector == NameSelector::kAltName;
  Tally tally;
  // No more names than counted records, and rarely more than a hundred thousand: room
  // for that many at the start saves moving the tables, and the fresh memory each move
  // touches, while they grow. Beyond it they grow as usual.
  constexpr std::int64_t kReservedEntries = 131072;
  tally.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(records, 0, kReservedEntries)));
  std::vector<std::int64_t> wanted;
  for (std::int64_t first = 1; first <= records; first += kScanBlockRecords) {
    const auto count = static_cast<std::size_t>(std::min(kScanBlockRecords, records - first + 1));
    // The block's first value before its read, which may fail.
    hook.showRecordsLeft(records - first, records - first);
    const std::span<const std::uint8_t> block =
        base.readIndexBlock(first, static_cast<std::int64_t>(count));

    // The message records that this block's entries need and the scan has not read yet, up
    // to the first entry that names none: the scan ends there.
    wanted.clear();
    for (std::size_t k = 0; k < count; ++k) {
      const IndexRecordView entry = indexRecordIn(block, k);
      if (!passesIndexTests(entry)) continue;
      const std::int64_t n = entry.messageNumber();
      if (n < 1) break;
      auto& verdict = verdicts.of(n);
      if (verdict != MessageVerdicts::kUnknown) continue;
      verdict = MessageVerdicts::kWanted;
      wanted.push_back(n);
    }
    if (wanted.size() < 1024) {
      std::sort(wanted.begin(), wanted.end());
    } else {
      verdicts.wantedInOrder(wanted);  // Many: a pass over the verdicts is quicker.
    }
    base.readMessageRecords(wanted, verdicts);

    // The block in index order, as a record-by-record scan meets it. Its countdown goes out
    // when the block is done, or up to the record that ends the scan: nothing else is shown
    // meanwhile, and all at once it costs a fraction of a call per record.
    const std::int64_t leftAfterFirst = records - first;
    std::size_t k = 0;
    try {
      for (; k < count; ++k) {
        const IndexRecordView entry = indexRecordIn(block, k);
        if (!passesIndexTests(entry)) continue;
        const std::int64_t n = entry.messageNumber();
        MessageBase::checkMessageNumber(n);
        // Every record this entry can name was judged by the batch above, or by an earlier one.
        const auto verdict = verdicts.of(n);
        if (verdict == MessageVerdicts::kRefused) verdicts.failFor(n);
        if (verdict == MessageVerdicts::kCounts) {
          tally.count(byAltName ? entry.altName() : entry.logonName());
        }
      }
    } catch (...) {
      hook.showRecordsLeft(leftAfterFirst - 1, leftAfterFirst - static_cast<std::int64_t>(k));
      throw;
    }
    hook.showRecordsLeft(leftAfterFirst - 1, leftAfterFirst - static_cast<std::int64_t>(count) + 1);
  }
  base.close();
  return tally.release();
}

}  // namespace corvwait
