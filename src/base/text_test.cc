/*
 * Tests the byte text helpers at the edges where their shortcuts could go wrong: bytes above 127,
 * embedded NULs, word boundaries in the trim, digit counts, rounding ties and size limits. Most
 * tests run a table of inputs through one function, and the refusals go through expectFailure with
 * the expected message.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "support/expect_failure.h"

namespace corvwait {
namespace {

TEST(Text, UpperAsciiChangesOnlyLetters) {
  EXPECT_EQ(upperAscii("a-z{}\xE9"), "A-Z{}\xE9");
  // These are the bytes just before A and a; a range one too wide would turn ` into @.
  EXPECT_EQ(upperAscii("@`"), "@`");
  EXPECT_EQ(upperAscii(std::string("a\0b", 3)), std::string("A\0B", 3));
  EXPECT_EQ(upperAscii(""), "");
}

TEST(Text, TrimRightRemovesOnlyTrailingSpaces) {
  EXPECT_EQ(trimRight("abc\t  "), "abc\t");
  EXPECT_EQ(trimRight("    "), "");
  EXPECT_EQ(trimRight(" x"), " x");
  EXPECT_EQ(trimRight(std::string("a\0", 2)), std::string("a\0", 2));
  EXPECT_EQ(trimRight("a\xFF"), "a\xFF");
}

TEST(Text, TrimRightOfEveryLengthAndEveryLastNonBlank) {
  // The trim goes eight bytes at a time: every length, every place of the last non-blank byte,
  // and bytes that differ from the blank in one bit only.
  for (std::size_t length = 0; length <= 40; ++length) {
    // last is the length that must remain; 0 stands for a text of blanks only.
    for (std::size_t last = 0; last <= length; ++last) {
      // '!' is 0x21, so XOR with a blank leaves just the lowest bit: 7 leading zeros in the top
      // byte, and 7 / 8 drops no byte.
      for (const char kept : {'x', '\0', '\xa0', '!', '\x60'}) {
        std::string text(length, ' ');
        // Leaves blanks between the y's, which the trim must keep.
        for (std::size_t i = 0; i < last; i += 3) text[i] = 'y';
        if (last > 0) text[last - 1] = kept;
        EXPECT_EQ(trimRight(text), text.substr(0, last)) << length << " " << last;
      }
    }
  }
}

TEST(Text, CompareTextIsUnsignedBytewise) {
  struct Case {
    std::string a, b;
    int order;
  };
  // 0xC8 is 200 and sorts after 'z' (122); compared as signed char it would come first.
  const std::vector<Case> cases = {
      {"ABC", "ABD", -1},  {"ABC", "AB", 1}, {"abc", "ABC", 1},
      {"same", "same", 0}, {"", "a", -1},    {"\xC8name", "zed", 1},
      {"ABC", "ABC ", -1}, {" x", "A", -1},  {std::string("a\0", 2), "a", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compareText(c.a, c.b), c.order) << c.a << " vs " << c.b;
    // Exact negation works because compareText returns just -1, 0 or 1.
    EXPECT_EQ(compareText(c.b, c.a), -c.order) << c.b << " vs " << c.a;
  }
}

TEST(Text, JoinFailsPastTheTextLimit) {
  EXPECT_EQ(joinText("ab", "cd"), "abcd");
  const Text big(32000, 'x');
  // 32000 + 767 is exactly kTextLimit; one byte more must fail.
  EXPECT_EQ(joinText(big, std::string(767, 'y')).size(), 32767u);
  expectFailure([&] { joinText(big, std::string(768, 'y')); }, "Illegal function call");
}

TEST(Text, NumberTextHasOneSignPosition) {
  struct Case {
    std::int64_t value;
    const char* text;
  };
  // 999 and 1000 both have 10 bits, so both get the estimate 3, and the comparison with 1000 adds
  // the fourth digit for the second only. INT64_MIN has no positive int64 counterpart, and its
  // sign and 19 digits fill the whole buffer.
  for (const Case& c : std::vector<Case>{{0, " 0"},
                                         {7, " 7"},
                                         {999, " 999"},
                                         {1000, " 1000"},
                                         {32767, " 32767"},
                                         {-1, "-1"},
                                         {-32768, "-32768"},
                                         {65536, " 65536"},
                                         {INT64_MIN, "-9223372036854775808"}}) {
    EXPECT_EQ(numberText(c.value), c.text);
  }
}

TEST(Text, RoundToIntGoesToEvenAndGuardsItsRange) {
  struct Case {
    double x;
    int expected;
  };
  // -32768.5 is a tie that goes to the even -32768 and so stays in range.
  for (const Case& c : std::vector<Case>{{0.5, 0},
                                         {1.5, 2},
                                         {2.5, 2},
                                         {3.5, 4},
                                         {-2.5, -2},
                                         {24.5, 24},
                                         {25.5, 26},
                                         {32767.4, 32767},
                                         {-32768.5, -32768},
                                         {-0.4, 0}}) {
    EXPECT_EQ(roundToInt(c.x), c.expected) << c.x;
  }
  // The range is checked after rounding: 32767.5 goes to the even 32768 and fails, though 32767.4
  // passes.
  for (double x : {32767.5, -32768.6, 1e9, 40000.0}) {
    expectFailure([x] { roundToInt(x); }, "Overflow");
  }
}

TEST(Text, HalveTowardZero) {
  EXPECT_EQ(halveTowardZero(81), 40);
  EXPECT_EQ(halveTowardZero(1), 0);
  // An arithmetic right shift would give -1 here, and -2 for -3.
  EXPECT_EQ(halveTowardZero(-1), 0);
  EXPECT_EQ(halveTowardZero(-2), -1);
  EXPECT_EQ(halveTowardZero(-3), -1);
}

TEST(Text, DisplayTextEscapesControlsAndOnlyThem) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain C:\\BBS\\BLT.TXT", "plain C:\\BBS\\BLT.TXT"},
      {std::string("\x1b]0;t\x07\0", 7), "\\x1B]0;t\\x07\\x00"},
      {"del\x7f", "del\\x7F"},
      // C1 controls in their UTF-8 form, which a UTF-8 terminal obeys: CSI, OSC, both ends.
      {"\xc2\x9b"
       "2J\xc2\x9d"
       "0;x\xc2\x80\xc2\x9f",
       "\\xC2\\x9B2J\\xC2\\x9D0;x\\xC2\\x80\\xC2\\x9F"},
      // Code page 437 letters (a lone 0x80 to 0x9F) and other UTF-8 stay as they are.
      {"\x80\x9b\x9f \xc3\xa9 \xc2\xa0 \xc2", "\x80\x9b\x9f \xc3\xa9 \xc2\xa0 \xc2"},
  };
  // The last case ends in a lone 0xC2: with no byte after it there is no pair to escape, so it is
  // kept.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(displayText(c.text), c.shown);
    // Holds because the backslash itself is not escaped.
    EXPECT_EQ(displayText(c.shown), c.shown) << "shown again, it stays as it is";
  }
}

}  // namespace
}  // namespace corvwait
