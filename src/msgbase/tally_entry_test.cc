#include "msgbase/tally_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace corvwait {
namespace {

TEST(EntryName, KeepsEveryByteInPlaceOrOnTheHeapThroughCopiesAndMoves) {
  // Names held in place (up to 25 bytes) and on the heap (more), copied and moved into names
  // of either kind: every result holds exactly its source's bytes, a moved-from name is empty.
  const std::vector<std::string> names = {"",
                                          "A",
                                          std::string("A\0B", 3),
                                          std::string(25, 'x'),
                                          std::string(26, 'y'),
                                          std::string(40, '\xff')};
  for (const std::string& from : names) {
    for (const std::string& into : names) {
      SCOPED_TRACE(std::to_string(from.size()) + " into " + std::to_string(into.size()));
      const EntryName source(from);
      EXPECT_EQ(source.view(), from);
      EXPECT_EQ(source.size(), from.size());

      EntryName copied(into);
      copied = source;
      EXPECT_EQ(copied.view(), from);
      EXPECT_EQ(copied, source);

      EntryName moving(source);
      EntryName moved(into);
      moved = std::move(moving);
      EXPECT_EQ(moved.view(), from);
      EXPECT_EQ(moving.size(), 0u);  // A moved-from name is read on purpose.

      EntryName constructed(std::move(moved));
      EXPECT_EQ(constructed.view(), from);
      EXPECT_TRUE(moved.view().empty());

      EntryName self(from);
      const EntryName& alias = self;
      self = alias;
      EXPECT_EQ(self.view(), from);
    }
  }
}

}  // namespace
}  // namespace corvwait
