// What the benchmark bases are made of: a seeded random sequence and callers' names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvwait::bench {

/// splitmix64: small, fast, and the same sequence on every platform.
class Random {
 public:
  /// A sequence that starts from seed.
  explicit Random(std::uint64_t seed) : state_(seed) {}
  /// The next 64 random bits.
  std::uint64_t next();
  /// A number from 0 to bound - 1.
  std::uint64_t below(std::uint64_t bound) { return next() % bound; }

 private:
  std::uint64_t state_;
};

/// Puts items in a random order.
template <typename T>
void shuffle(std::vector<T>& items, Random& random) {
  for (std::size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[random.below(i)]);
}

/// The text with a-z upper-cased.
std::string upperText(std::string_view text);

/// count distinct names (no two equal once upper-cased) of 1 to 25 bytes, most of 8 to 20,
/// some with inner blanks, a few ending in a byte above 127.
std::vector<std::string> makeNames(std::int64_t count, Random& random);

/// The name in one of the letter cases a caller may have typed it in: as made, upper, lower,
/// or mixed.
std::string caseVariant(const std::string& name, Random& random);

/// The name padded with spaces to a 25-byte field.
std::string nameField(std::string_view name);

}  // namespace corvwait::bench
