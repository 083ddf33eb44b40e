#include "msgbase/tally.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace corvwait {
namespace {

std::string padded(std::string name) { return name + std::string(25 - name.size(), ' '); }

TEST(Tally, LookupOfNamesOfEveryLength) {
  // Names as the index holds them (25 bytes) and as a caller may hand them over: shorter,
  // longer, with blanks to trim past the field's width.
  const std::string long40(40, 'q');
  Tally tally;
  for (const std::string& name :
       {padded("alice"), std::string("ALICE"), std::string("Alice     "), long40,
        std::string(40, 'Q') + "   ", padded("x") + "     ", std::string("A\0", 2),
        std::string("A"), std::string(""), std::string(25, ' ')}) {
    tally.count(name);
  }
  const TallyTable table = tally.release();
  EXPECT_EQ(table, (TallyTable{{padded("alice"), 3},
                               {long40, 2},
                               {padded("x") + "     ", 1},
                               {std::string("A\0", 2), 1},
                               {"A", 1},
                               {"", 2}}));
  // Released, the tally is empty and counts afresh.
  EXPECT_EQ(tally.size(), 0u);
  EXPECT_EQ(tally.findTallyEntry("alice"), std::nullopt);
  tally.count(padded("ALICE"));
  EXPECT_EQ(tally.release(), (TallyTable{{padded("ALICE"), 1}}));
  Tally again;
  again.count(padded("Bob"));
  again.count(long40);
  EXPECT_EQ(again.findTallyEntry("BOB"), 0u);
  EXPECT_EQ(again.findTallyEntry(std::string(40, 'Q') + std::string(30, ' ')), 1u);
  EXPECT_EQ(again.findTallyEntry("x"), std::nullopt);
  EXPECT_EQ(again.findTallyEntry(" Bob"), std::nullopt);
}

TEST(Tally, StoredFieldsAgreeWithTheGeneralLookupOnEveryCaseBit) {
  // 25-byte fields take the short path of count: compared outside the case bit of their
  // letters only. Bytes that differ from a letter, or from each other, in that bit alone
  // (@ `, [ {, ^ ~, 0xC1 0xE1, NUL and the blank, 1 and !) must stay apart; letters of any case
  // come together. The reference is the lookup rule itself: trimmed and upper-cased.
  std::mt19937 random(25);
  const std::string bytes = std::string("aAzZ@`[{^~\xc1\xe1 !\x01", 15) + std::string(1, '\0');
  std::vector<std::string> fields;
  for (int i = 0; i < 3000; ++i) {
    std::string field(25, ' ');
    const std::size_t filled = 1 + random() % 25;
    for (std::size_t k = 0; k < filled; ++k) field[k] = bytes[random() % 8 + (k % 3) * 4 % 8];
    field[random() % filled] = bytes[random() % bytes.size()];
    fields.push_back(field);
  }
  Tally tally;
  std::vector<std::string> keys;
  TallyTable expected;
  for (int i = 0; i < 20000; ++i) {
    const std::string& field = fields[random() % fields.size()];
    tally.count(field);
    const std::string key = upperAscii(trimRight(field));
    const auto found = std::find(keys.begin(), keys.end(), key);
    if (found == keys.end()) {
      keys.push_back(key);
      expected.push_back({field, 1});
    } else {
      ++expected[static_cast<std::size_t>(found - keys.begin())].count;
    }
    // The general path: the trimmed name, its case changed, through findTallyEntry.
    std::string other(trimRight(field));
    for (char& c : other) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    EXPECT_EQ(tally.findTallyEntry(other),
              static_cast<std::size_t>(std::find(keys.begin(), keys.end(), key) - keys.begin()));
  }
  EXPECT_EQ(tally.release(), expected);
}

TEST(Tally, QueuedLookupsCountAsSingleOnes) {
  // Past the size from which the scan queues its lookups, and growing while names are queued:
  // new names in the order given, each counted once for every form of it, however many queued
  // lookups of the same name are under way when it is added; names of other lengths between
  // them keep their place in that order.
  std::mt19937 random(27);
  std::vector<std::string> fields;
  for (int i = 0; i < 40000; ++i) {
    std::string name = "n";  // Appended: "n" + std::to_string(i) draws GCC 12's false -Wrestrict.
    name.append(std::to_string(i)).append(random() % 12, 'x');
    fields.push_back(padded(name));
  }
  Tally single;
  Tally queued;
  const auto countBoth = [&](const std::string& name, bool queue) {
    single.count(name);
    if (queue) {
      queued.countQueued(name);
    } else {
      queued.count(name);
    }
  };
  // Filled past the switch by single lookups, as the scan's first block fills it.
  for (int i = 0; i < 20000; ++i) countBoth(fields[static_cast<std::size_t>(i)], false);
  ASSERT_TRUE(queued.lookupsWaitOnMemory());
  for (int round = 0; round < 4; ++round) {
    // The queue holds on to the names until it is flushed, as to an index block.
    std::vector<std::string> names;
    for (int i = 0; i < 30000; ++i) {
      std::string field = fields[random() % (round < 2 ? 25000 : fields.size())];
      for (char& c : field) {
        if (random() % 2 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      }
      names.push_back(field);
      // Runs of one new name, queued several times at once, and a name of another length.
      if (i % 5000 == 0) {
        for (int k = 0; k < 20; ++k)
          names.push_back(padded("run" + std::to_string(round * 10 + i)));
        names.push_back("other " + std::to_string(i));
      }
    }
    for (const std::string& name : names) countBoth(name, true);
    queued.flushQueued();
  }
  EXPECT_EQ(queued.size(), single.size());
  EXPECT_EQ(queued.findTallyEntry("N123"), single.findTallyEntry("n123"));
  EXPECT_TRUE(queued.release() == single.release());
}

}  // namespace
}  // namespace corvwait
