#include "msgbase/case_words.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace corvwait {
namespace {

unsigned char upperByte(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
}

/// A word of eight bytes: `byte` at `place`, and `others` in every other place.
std::uint64_t wordOf(unsigned char byte, std::size_t place, unsigned char others) {
  std::array<unsigned char, 8> bytes;
  bytes.fill(others);
  bytes[place] = byte;
  std::uint64_t word;
  std::memcpy(&word, bytes.data(), 8);
  return word;
}

// Every byte in every place, beside every byte as neighbour: a carry or borrow between bytes
// would change a neighbour that the byte-by-byte rule leaves alone.
TEST(CaseWords, UpperAsciiWordUpperCasesEachByteAsUpperAsciiDoes) {
  for (unsigned byte = 0; byte < 256; ++byte) {
    for (std::size_t place = 0; place < 8; ++place) {
      for (unsigned others = 0; others < 256; ++others) {
        const auto b = static_cast<unsigned char>(byte);
        const auto o = static_cast<unsigned char>(others);
        ASSERT_EQ(upperAsciiWord(wordOf(b, place, o)), wordOf(upperByte(b), place, upperByte(o)))
            << "byte " << byte << " in place " << place << " beside " << others;
      }
    }
  }
}

// The mask compares a word as read with an upper-cased one: they agree exactly when the word,
// upper-cased, equals it. Bytes that differ from a letter in the case bit alone ("@" and "`",
// "[" and "{", 0xC1 and 0xE1) must stay apart.
TEST(CaseWords, CaseBlindMaskAgreesExactlyWhereTheUpperCasedBytesAreEqual) {
  for (unsigned stored = 0; stored < 256; ++stored) {
    const unsigned char upper = upperByte(static_cast<unsigned char>(stored));
    for (unsigned read = 0; read < 256; ++read) {
      const auto r = static_cast<unsigned char>(read);
      const bool expected = upperByte(r) == upper;
      for (std::size_t place = 0; place < 8; ++place) {
        // Neighbours that agree: the same byte, upper-cased on the stored side.
        const auto others = static_cast<unsigned char>((stored * 7 + read + place) & 0xFF);
        const std::uint64_t upperWord = wordOf(upper, place, upperByte(others));
        const std::uint64_t readWord = wordOf(r, place, others);
        ASSERT_EQ(((readWord ^ upperWord) & caseBlindMask(upperWord)) == 0, expected)
            << "stored " << stored << ", read " << read << ", place " << place;
      }
    }
  }
}

}  // namespace
}  // namespace corvwait
