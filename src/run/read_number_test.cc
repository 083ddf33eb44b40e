#include "run/read_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/failure.h"
#include "support/expect_failure.h"

namespace corvwait {
namespace {

struct Case {
  std::string text;
  double value;
};

void expectValues(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    try {
      EXPECT_EQ(readNumber(c.text), c.value) << '"' << c.text << '"';
    } catch (const Failure& failure) {
      ADD_FAILURE() << '"' << c.text << "\" failed with " << failure.what();
    }
  }
}

void expectFailures(const std::vector<std::string>& texts, const std::string& message) {
  for (const std::string& text : texts) {
    SCOPED_TRACE('"' + text + '"');
    expectFailure([&] { readNumber(text); }, message);
  }
}

TEST(ReadNumber, DecimalForm) {
  expectValues({
      {"23", 23},
      {"  23 lines", 23},
      {"2 3", 23},
      {"+7", 7},
      {"- 5", -5},
      {".5", 0.5},
      {"5.", 5},
      {"-.5e1", -5},
      {"1.2.3", 1.2},
      {"1,000", 1},
      {"000123", 123},
      {"0.05", 0.05},
      {"1e3", 1000},
      {"1D3", 1000},
      {"1d3", 1000},
      {"1E", 1},
      {"1E-", 1},
      {"12E-1", 1.2},
      {"1 E - 2", 0.01},
      {"1E+-5", 1},
      {"1E5.5", 1e5},
      {"1E2E3", 100},
      {"\t\n 7", 7},
      {"\r5", 5},
      {"1\r\n2", 12},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {".", 0},
      {"E5", 0},
      {"--5", 0},
      {std::string("4\0"
                   "2",
                   3),
       4},
  });
}

TEST(ReadNumber, MantissaWithoutNonzeroDigitIsPlusZero) {
  for (const char* text : {"-0", "-0.000", "-0E5", "-", "-.", "- 0 0"}) {
    const double value = readNumber(text);
    EXPECT_EQ(value, 0) << text;
    EXPECT_FALSE(std::signbit(value)) << text;
  }
}

TEST(ReadNumber, ExaminesAtMost128BytesAfterLeadingBlanks) {
  EXPECT_EQ(readNumber(std::string(200, ' ') + "5"), 5);
  EXPECT_EQ(readNumber(std::string(200, '\t') + "-5"), -5);
  EXPECT_EQ(readNumber("1" + std::string(200, '0')), 1e127);
  EXPECT_EQ(readNumber("0." + std::string(125, '0') + "1"), 1e-126);
  EXPECT_EQ(readNumber("0." + std::string(126, '0') + "1"), 0);
  // A carriage return is not a leading blank: it starts the window.
  EXPECT_EQ(readNumber(std::string(200, '\r') + "5"), 0);
  EXPECT_EQ(readNumber(std::string(127, '\r') + "5"), 5);
  // A type mark past the window is not looked at.
  expectFailure([] { readNumber(std::string(10, ' ') + "1.5" + std::string(124, ' ') + "%"); },
                "Type mismatch");
  EXPECT_EQ(readNumber(std::string(10, ' ') + "1.5" + std::string(125, ' ') + "%"), 1.5);
  // The radix form shares the window.
  EXPECT_EQ(readNumber("&H" + std::string(124, '0') + "1F"), 31);
  EXPECT_EQ(readNumber("&H" + std::string(125, '0') + "1F"), 1);
}

TEST(ReadNumber, UsesNineteenSignificantDigits) {
  expectValues({
      {"12345678901234567891", 12345678901234567890.0},
      {"12345678901234567899", 12345678901234567890.0},
      {"1234567890123456789.9", 1234567890123456789.0},
      {"1" + std::string(25, '0'), 1e25},
      {"1234567890123456789" + std::string(20, '7'), 1234567890123456789e20},
      // Leading zeros, also after the point, are not among the nineteen.
      {"0000000000000000000001", 1},
      {"0.0000000000000000000012345678901234567891", 1.234567890123456789e-21},
  });
}

TEST(ReadNumber, RoundsToNearestTiesToEven) {
  expectValues({
      {"9007199254740993", 9007199254740992.0},  // 2^53 + 1, a tie
      {"9007199254740995", 9007199254740996.0},
      {"-9007199254740993", -9007199254740992.0},
      {"9007199254740993.001", 9007199254740994.0},
      // The cut to nineteen digits makes this an exact tie again.
      {"9007199254740993.0000000001", 9007199254740992.0},
      {"0.1", 0.1},
      {"1.0000000000000002220446", 1.0000000000000002},
      {"123456789012345678E-20", 1.23456789012345678e-3},
  });
}

TEST(ReadNumber, LargestDoubleAndOverflow) {
  const double largest = std::numeric_limits<double>::max();
  expectValues({
      {"1.7976931348623157E308", largest},
      {"-1.7976931348623157E308", -largest},
      // Just below the halfway point to 2^1024 still rounds down to the largest double.
      {"1797693134862315807E290", largest},
      // Digits past the nineteenth do not push it over.
      {"17976931348623158079999E286", largest},
      {".0001E312", 1e308},
  });
  expectFailures({"1.8E308", "1797693134862315808E290", "-1.8E308", "1E400", "1D309",
                  "1E99999999999999999999"},
                 "Overflow");
  expectFailure([] { readNumber("1E400%"); }, "Overflow");  // the value is read before the mark
}

TEST(ReadNumber, DenormalsAndUnderflow) {
  const double smallest = std::numeric_limits<double>::denorm_min();
  expectValues({
      {"2.2250738585072014E-308", std::numeric_limits<double>::min()},
      {"1E-310", 1e-310},
      {"4.9406564584124654E-324", smallest},
      // 2^-1075, half the smallest denormal, is 2.4703282292062327208...E-324.
      {"2470328229206232721E-342", smallest},
      {"2470328229206232720E-342", 0},
      {"1E-400", 0},
      {"1E-99999999999", 0},
      {"0E99999", 0},
  });
  // A negative value that underflows keeps its sign.
  const double negative = readNumber("-1E-400");
  EXPECT_EQ(negative, 0);
  EXPECT_TRUE(std::signbit(negative));
}

TEST(ReadNumber, RadixForm) {
  expectValues({
      {"&H1F", 31},
      {"&h1f", 31},
      {"&O17", 15},
      {"&o17", 15},
      {"&17", 15},
      {"  &H10", 16},
      {"&H10E5", 0x10E5},  // E is a hexadecimal digit, no exponent
      {"&O1E5", 1},
      {"&O78", 7},
      {"&8", 0},
      {"&H1G", 1},
      {"&HFFFF.5", -1},
      // Up to 16 bits the digits are a 16-bit pattern, beyond that a 32-bit one.
      {"&H7FFF", 32767},
      {"&H8000", -32768},
      {"&HFFFF", -1},
      {"&177777", -1},
      {"&H10000", 65536},
      {"&H1FFFF", 131071},
      {"&H7FFFFFFF", 2147483647},
      {"&H80000000", -2147483648.0},
      {"&HFFFFFFFF", -1},
      {"&37777777777", -1},
      // A sign between prefix and digits; "-" negates in 32 bits without the 16-bit reading.
      {"&H-1", -1},
      {"&H-FFFF", -65535},
      {"&H+FFFF", -1},
      {"&-17", -15},
      {"&H-80000000", -2147483648.0},
      {"&H-FFFFFFFF", 1},
      {"&H-0", 0},
      // No blank is passed over after "&"; without digits the value is 0.
      {"&H 10", 0},
      {"& 5", 0},
      {"&", 0},
      {"&H", 0},
      {"&O", 0},
      {"&H-", 0},
      // Only a leading "&" opens the radix form.
      {"\r&H10", 0},
      {"-&H10", 0},
  });
}

TEST(ReadNumber, RadixDigitsBeyond32BitsKeepTheLast32Bits) {
  expectValues({
      {"&H123456789", 0x23456789},
      {"&H100000001", 1},
      {"&H1FFFFFFFF", -1},
      {"&H10000FFFF", -1},
      {"&O40000000001", 1},
      {"&H100000001%", 1},  // the number runs to the last digit, so "%" is its mark
  });
}

TEST(ReadNumber, TypeMarksThatAreMet) {
  expectValues({
      {"23%", 23},
      {"23 %", 23},
      {"-32768%", -32768},
      {"32767%", 32767},
      {"-0%", 0},
      {"%", 0},
      {"1.5#", 1.5},
      {"1.5!", 1.5},
      {"1E3#", 1000},
      {"1.5#%", 1.5},
      {"1.5$%", 1.5},
      {"70000&", 70000},
      {"2147483647&", 2147483647},
      {"-2147483648&", -2147483648.0},
      {"12&H5", 12},
      {"12@", 12},
      {"1.2345@", 1.2345},
      {"922337203685477.5807@", 922337203685477.5807},
      {"-922337203685477.5808@", -922337203685477.5808},
      {"&HFFFF%", -1},
      {"&H8000%", -32768},
      {"&HFFFFFFFF%", -1},
      {"&HFFFF#", -1},
      {"&HFFFF&", 65535},
      {"&H7FFFFFFF&", 2147483647},
      {"&H-FFFF&", -65535},
      {"&H-80000000&", -2147483648.0},
      {"&HFFFF@", -1},
      {"&H10000@", 65536},
  });
}

TEST(ReadNumber, TypeMarksThatAreNotMet) {
  expectFailures(
      {
          "1.5%",
          "5.%",
          "1E0%",
          "1E%",
          "E%",
          "70000%",
          "32768%",
          "-32769%",
          "1.0&",
          "1E0&",
          "2147483648&",
          "-2147483649&",
          "1E2@",
          "1E@",
          "1.23456@",
          "1.50000@",
          "922337203685477.5808@",
          "-922337203685477.5809@",
          "10000000000000000@",
          "&H10000%",
          "&H-FFFF%",
          "&H-8001%",
          "&HFFFFFFFF&",
          "&H80000000&",
          "&H-80000001&",
          "&H-FFFFFFFF&",
      },
      "Type mismatch");
}

}  // namespace
}  // namespace corvwait
