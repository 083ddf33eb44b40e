#include "console/countdown.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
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

TEST(Countdown, ARunCountedDownInOneCallShowsTheTextsMadeAnewInTurn) {
  struct Run {
    std::int64_t from;
    std::int64_t to;
  };
  const struct {
    const char* why;
    std::vector<Run> runs;  // counted down in turn, from the text of 0
  } cases[] = {
      {"block after block, as the scan hands them", {{20'000, 3'617}, {3'616, 3'616}, {3'615, 0}}},
      {"one value", {{50, 50}}},
      {"none: to above from", {{5, 9}, {0, 1}}},
      {"not going on from the last", {{967'354, 967'300}, {50, 41}, {7, 3}}},
      {"digits lost", {{100, 1}, {10, 9}, {1'000'001, 999'998}}},
      {"across zero and the sign", {{12, -12}, {0, -3}}},
      {"the ends of the range", {{kMost, kMost - 30}, {kLeast + 20, kLeast}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Countdown countdown;
    std::int64_t last = 0;
    for (const Run& run : c.runs) {
      SCOPED_TRACE(std::to_string(run.from) + " to " + std::to_string(run.to));
      std::vector<std::string> shown;
      countdown.countDown(run.from, run.to, [&](const Countdown::Room& room, std::size_t length) {
        ASSERT_LE(length, room.size());
        shown.emplace_back(room.data(), length);
      });
      std::vector<std::string> expected;
      if (run.from >= run.to) {
        for (const std::int64_t n : counted(run.from, run.to)) expected.push_back(madeAnew(n));
        last = run.to;
      }
      EXPECT_EQ(shown, expected);
      EXPECT_EQ(countdown.text(), madeAnew(last)) << "it ends at the last value shown";
    }
  }
}

TEST(Countdown, ARunDownToTheLeastNumberStepsWithoutOverflow) {
  // The count of what is left from kMost - 1 down to kLeast does not fit a signed number: the
  // sanitizer build reports an overflow there. The run is cut short by the caller.
  Countdown countdown;
  std::vector<std::string> shown;
  const auto showTwentyFive = [&](const Countdown::Room& room, std::size_t length) {
    shown.emplace_back(room.data(), length);
    if (shown.size() == 25) throw std::runtime_error("enough");
  };
  EXPECT_THROW(countdown.countDown(kMost - 1, kLeast, showTwentyFive), std::runtime_error);
  std::vector<std::string> expected;
  for (const std::int64_t n : counted(kMost - 1, kMost - 25)) expected.push_back(madeAnew(n));
  EXPECT_EQ(shown, expected);
}

}  // namespace
}  // namespace corvwait
