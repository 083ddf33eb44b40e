#include "console/countdown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace corvwait {
namespace {

constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();

// The text of n as it is made from the number alone.
std::string madeAnew(std::int64_t n) { return numberText(n) + " "; }

std::vector<std::int64_t> counted(std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> numbers;
  for (std::int64_t n = from;; n += from < to ? 1 : -1) {
    numbers.push_back(n);
    if (n == to) return numbers;
  }
}

std::vector<std::int64_t> operator+(std::vector<std::int64_t> a,
                                    const std::vector<std::int64_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Countdown, EveryNumberMovedToHasTheTextMadeAnew) {
  const struct {
    const char* why;
    std::vector<std::int64_t> numbers;  // moved to in turn, from the text of 0
  } cases[] = {
      {"down: the last digit, borrows, a digit lost",
       counted(1'000'003, 999'990) + counted(1'003, 997) + counted(12, 0)},
      {"up: the last digit, carries, a digit gained",
       counted(0, 12) + counted(97, 103) + counted(999'990, 1'000'003)},
      {"up from the text it starts with", {1}},
      {"down from the text it starts with", {-1}},
      {"across the sign", {-2, -1, 0, 1, 2, 1, 0, -1, 0, -1, -2, -3, -2}},
      {"jumps and repeats", {7, 6, 6, 5, 10, 9, 100, 99, 5, 5, 19, 20, 29, 28}},
      {"the ends of the range", {kMost - 1, kMost, kMost - 1, kLeast, kLeast + 1, kLeast, kLeast}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Countdown countdown;
    for (const std::int64_t n : c.numbers) {
      countdown.moveTo(n);
      ASSERT_EQ(countdown.text(), madeAnew(n)) << n;
      ASSERT_EQ(countdown.length(), countdown.text().size());
    }
  }
}

TEST(Countdown, SameLengthDownCountsTheNumbersDownToTheNextDigitLost) {
  const struct {
    std::int64_t n;
    std::uint64_t same;
  } cases[] = {{9, 10},
               {1, 2},
               {10, 1},
               {11, 2},
               {99, 90},
               {100, 1},
               {999, 900},
               {1'000, 1},
               {1'234'567, 234'568},
               {0, 1},
               {-1, 1},
               {-50, 1},
               {kLeast, 1},
               {kMost, static_cast<std::uint64_t>(kMost) - 1'000'000'000'000'000'000 + 1}};
  for (const auto& c : cases) {
    Countdown countdown;
    countdown.moveTo(c.n);
    EXPECT_EQ(countdown.sameLengthDown(), c.same) << c.n;
  }
}

/// Counts from down to to, at most chunk numbers per call, and checks each text written against
/// the text made anew and the text it ends at. Each call is moveTo and writeDown, or, with
/// below, writeBelow where the last call left a number of the same length, as the console
/// writes row after row.
void expectWrittenDown(std::int64_t from, std::int64_t to, std::uint64_t chunk, bool below) {
  SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to) + " by " + std::to_string(chunk) +
               (below ? ", below" : ""));
  Countdown countdown;
  std::string written;
  std::string expected;
  for (std::int64_t n = from;;) {
    const bool goOn =
        below && n < kMost && countdown.number() == n + 1 && countdown.sameLengthDown() > 1;
    if (!goOn) countdown.moveTo(n);
    const std::uint64_t room = goOn ? countdown.sameLengthDown() - 1 : countdown.sameLengthDown();
    const std::uint64_t count = std::min({chunk, room, static_cast<std::uint64_t>(n - to) + 1});
    const std::size_t length = countdown.length();
    // A chunk's text is a few hundred bytes at most, so its size fits a 32-bit size_t too.
    const auto bytes = static_cast<std::size_t>(count * length);
    // Marks past the room that a call may use show a write beyond it.
    std::string out(bytes - length + Countdown::kRoomSize + 8, '#');
    char* const end =
        goOn ? countdown.writeBelow(count, out.data()) : countdown.writeDown(count, out.data());
    ASSERT_EQ(static_cast<std::size_t>(end - out.data()), bytes);
    ASSERT_EQ(out.substr(out.size() - 8), "########");
    written.append(out.data(), bytes);
    for (std::uint64_t k = 0; k < count; ++k) {
      expected += madeAnew(n - static_cast<std::int64_t>(k));
    }
    n -= static_cast<std::int64_t>(count);
    ASSERT_EQ(countdown.text(), madeAnew(n + 1)) << "it ends at the last number written";
    ASSERT_EQ(countdown.number(), n + 1);
    if (n < to) break;
  }
  EXPECT_EQ(written, expected);
}

TEST(Countdown, WriteDownAndBelowWriteEveryNumberAsTheTextMadeAnew) {
  for (const bool below : {false, true}) {
    // Every number from above a million (or ten thousand) down to 0: every borrow, every
    // digit lost (1000 to 999, 10 to 9, 1 to 0), in runs as long as a length allows and cut at
    // every offset of a decade.
    for (const std::uint64_t chunk : {std::uint64_t{8}, std::uint64_t{1} << 62}) {
      expectWrittenDown(1'000'003, 0, chunk, below);
    }
    for (const std::uint64_t chunk : {std::uint64_t{1}, std::uint64_t{3}, std::uint64_t{10}}) {
      expectWrittenDown(10'003, 0, chunk, below);
    }
    // Borrows that cross from one word of the room to the next (digits 7 and 8), digits lost
    // there, and the longest texts.
    const struct {
      std::int64_t from;
      std::int64_t to;
    } runs[] = {{10, 9},
                {1'000, 999},
                {100, 0},
                {110, 108},
                {5, 5},
                {123'400'023, 123'399'970},
                {12'300'023, 12'299'970},
                {100'000'022, 99'999'970},
                {10'000'000'022, 9'999'999'970},
                {1'000'000'000'000'000'025, 999'999'999'999'999'970},
                {kMost, kMost - 30}};
    for (const auto& run : runs) {
      for (const std::uint64_t chunk : {std::uint64_t{7}, std::uint64_t{1} << 62}) {
        expectWrittenDown(run.from, run.to, chunk, below);
      }
    }
  }
}

}  // namespace
}  // namespace corvwait
