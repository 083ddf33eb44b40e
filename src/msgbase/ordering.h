// Putting the tally in the order the bulletins list it.
#pragma once

#include "msgbase/tally_entry.h"

namespace corvwait {

/// Orders the entries by their whole stored names, byte by byte as unsigned values, counts
/// carried along; entries with equal names would keep their order.
void orderTally(TallyTable& table);

}  // namespace corvwait
