#include "msgbase/ordering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/text.h"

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

// The order by compareText of the whole names, ties in tally order: what orderTally must give
// however it sorts.
TallyTable orderedByText(TallyTable entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const TallyEntry& a, const TallyEntry& b) {
    return compareText(a.name, b.name) < 0;
  });
  return entries;
}

TEST(Ordering, StoredNamesSortAsTheirTextsDoEveryByteAndEveryTie) {
  // Names over few byte values, so that long common beginnings, equal names (which keep their
  // tally order, told apart by their counts), bytes above 127 and below the blank all occur.
  std::mt19937 random(7);
  const std::string alphabet = std::string("aA \x01\x7f\x80\xff") + std::string(1, '\0');
  for (const std::size_t size : {2u, 17u, 3000u}) {
    TallyTable entries;
    for (std::size_t i = 0; i < size; ++i) {
      std::string name(25, ' ');
      const std::size_t varied = random() % 26;
      for (std::size_t k = 0; k < varied; ++k) {
        name[random() % 25] = alphabet[random() % alphabet.size()];
      }
      entries.push_back({name, static_cast<std::int64_t>(i)});
    }
    TallyTable ordered = entries;
    orderTally(ordered);
    EXPECT_EQ(ordered, orderedByText(entries)) << size << " entries";
  }
  // Every first byte, each for a few names that differ later or not at all, and first bytes
  // that no name has.
  TallyTable entries;
  for (int i = 0; i < 2000; ++i) {
    std::string name(25, alphabet[random() % alphabet.size()]);
    name[0] = static_cast<char>(random() % 256);
    if (name[0] == 'Q') continue;
    name[24] = alphabet[random() % alphabet.size()];
    entries.push_back({name, i});
  }
  TallyTable ordered = entries;
  orderTally(ordered);
  EXPECT_EQ(ordered, orderedByText(entries)) << "every first byte";
}

TEST(Ordering, NamesThatShareLongBeginningsSortAsTheirTexts) {
  // Few names are sorted by whole keys, many by their first eight bytes and then whole keys
  // where those agree; both start past the bytes that every name shares. Tails over few byte
  // values give equal first eight bytes, equal names and bytes on either side of the blank.
  std::mt19937 random(11);
  const std::string alphabet = std::string("0 \x01\xff") + std::string(1, '\0');
  const struct {
    std::string prefix;
    std::size_t tail;
    bool oneDiffersFirst;  // One name differs at byte 0, so that no byte is shared.
  } shapes[] = {{"", 25, false},
                {"Caller ", 6, false},
                {"Caller ", 18, false},
                {std::string(20, 'x'), 5, false},
                {std::string(24, 'x'), 1, false},
                {std::string(24, 'x'), 1, true}};
  for (const std::size_t size : {3000u, 40000u}) {
    for (const auto& shape : shapes) {
      TallyTable entries;
      for (std::size_t i = 0; i < size; ++i) {
        std::string name = shape.prefix;
        for (std::size_t k = 0; k < shape.tail; ++k) name += alphabet[random() % alphabet.size()];
        if (i == 0 && shape.oneDiffersFirst) name[0] = 'C';
        entries.push_back({padded(name), static_cast<std::int64_t>(i)});
      }
      TallyTable ordered = entries;
      orderTally(ordered);
      EXPECT_EQ(ordered, orderedByText(entries))
          << size << " names after \"" << shape.prefix << "\"";
    }
  }
}

TEST(Ordering, NamesOfOtherLengthsSortAsTheirTextsToo) {
  const TallyTable entries = {{"Bob", 1},
                              {padded("Bob"), 2},
                              {"", 3},
                              {padded("Al"), 4},
                              {"Bob", 5},
                              {std::string(40, 'a'), 6},
                              {padded("Bobby"), 7},
                              {"A", 8}};
  TallyTable ordered = entries;
  orderTally(ordered);
  EXPECT_EQ(ordered, orderedByText(entries));
}

}  // namespace
}  // namespace corvwait
