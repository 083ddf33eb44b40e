// Which boards the message base holds waiting messages for: asked only when the configured
// board has none, and by the dry run, never on a normal run's scan.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "msgbase/message_base.h"

namespace corvwait {

/// One board of the message base and the messages waiting on it.
struct BoardCount {
  Text name;  ///< Trimmed, spelt as the first of its message records that the census reads.
  std::int64_t count = 0;  ///< Messages that would wait for callers if the board were configured.
};

/// Every board that index records 1 to `records` have waiting messages on, each counted as the
/// scan counts the configured board's: an index record that passes the index tests and names a
/// message record of status 0. Boards are told apart as the scan's board test tells them
/// (trailing blanks dropped, a-z and A-Z alike); a message record with no board, such as one
/// past the end of CORV.DAT, belongs to none. A refused read fails as the scan's does.
std::vector<BoardCount> countBoards(MessageBase& base, std::int64_t records);

/// The boards closest to `configured` first: the longest common beginning with it (letter
/// case ignored), then the larger count, then the name in byte order.
void orderByCloseness(std::vector<BoardCount>& boards, std::string_view configured);

/// The board of `boards` that `configured` selects, or nothing.
const BoardCount* selectedBoard(const std::vector<BoardCount>& boards, std::string_view configured);

}  // namespace corvwait
