// The letter case of ASCII applied to eight bytes at once, for the comparisons of names and
// boards that run for every record of a scan.
#pragma once

#include <cstdint>

namespace corvwait {

/// The eight bytes of word with a-z upper-cased and every other byte kept, as upperAscii does.
constexpr std::uint64_t upperAsciiWord(std::uint64_t word) {
  constexpr std::uint64_t kEveryByte = 0x0101'0101'0101'0101ull;
  constexpr std::uint64_t kHighBits = 0x8080'8080'8080'8080ull;
  const std::uint64_t low7 = word & ~kHighBits;  // No byte carries into the next below.
  const std::uint64_t fromA = low7 + kEveryByte * (0x80 - 'a');
  const std::uint64_t pastZ = low7 + kEveryByte * (0x80 - 'z' - 1);
  const std::uint64_t isLower = fromA & ~pastZ & ~word & kHighBits;
  return word ^ (isLower >> 2);  // 0x80 >> 2 is the 0x20 between the cases.
}

/// The bits that tell a word apart from an upper-cased word `upper` when case is ignored: all
/// but the case bit (0x20) of each byte of `upper` that is a letter A-Z. A word w agrees with
/// upper, case ignored, exactly when ((w ^ upper) & caseBlindMask(upper)) is 0.
constexpr std::uint64_t caseBlindMask(std::uint64_t upper) {
  constexpr std::uint64_t kEveryByte = 0x0101'0101'0101'0101ull;
  constexpr std::uint64_t kHighBits = 0x8080'8080'8080'8080ull;
  const std::uint64_t low7 = upper & ~kHighBits;
  const std::uint64_t fromA = low7 + kEveryByte * (0x80 - 'A');
  const std::uint64_t pastZ = low7 + kEveryByte * (0x80 - 'Z' - 1);
  return ~((fromA & ~pastZ & ~upper & kHighBits) >> 2);
}

}  // namespace corvwait
