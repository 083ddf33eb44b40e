#include "msgbase/ordering.h"

#include <gtest/gtest.h>

namespace corvwait {
namespace {

std::string padded(std::string name) { return name + std::string(25 - name.size(), ' '); }

TallyTable table(const std::vector<std::pair<std::string, std::int64_t>>& entries) {
  TallyTable result;
  for (const auto& [name, count] : entries) result.push_back({padded(name), count});
  return result;
}

TEST(Ordering, WholeStoredNamesInUnsignedByteOrder) {
  const struct {
    TallyTable before;
    TallyTable after;
  } cases[] = {
      {table({{"Ann", 4}}), table({{"Ann", 4}})},
      {table({{"bob", 3}, {"Carol", 1}, {"alice", 2}}),
       table({{"Carol", 1}, {"alice", 2}, {"bob", 3}})},
      {table({{"Al-Bert", 1}, {"Al Smith", 2}, {"Al", 3}}),
       table({{"Al", 3}, {"Al Smith", 2}, {"Al-Bert", 1}})},
      {table({{"Adam", 1}, {" Zed", 2}}), table({{" Zed", 2}, {"Adam", 1}})},
      {table({{"\xe9mile", 1}, {"zoe", 2}, {"Zoe", 3}}),
       table({{"Zoe", 3}, {"zoe", 2}, {"\xe9mile", 1}})},
      // A byte below the blank sorts before the padding of a shorter name.
      {table({{"Al", 1}, {std::string("Al\x01", 3), 2}}),
       table({{std::string("Al\x01", 3), 2}, {"Al", 1}})},
  };
  for (const auto& c : cases) {
    TallyTable ordered = c.before;
    orderTally(ordered);
    EXPECT_EQ(ordered, c.after);
  }
}

}  // namespace
}  // namespace corvwait
