#include "msgbase/ordering.h"

#include <algorithm>

#include "run/text.h"

namespace corvwait {

void orderTally(TallyTable& table) {
  std::stable_sort(table.begin(), table.end(), [](const TallyEntry& a, const TallyEntry& b) {
    return compareText(a.name, b.name) < 0;
  });
}

}  // namespace corvwait
