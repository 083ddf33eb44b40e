/*
 * Builds the note piece by piece from a verb, the displayed path and the cause: kWrite gives
 * "cannot write to PATH: WHY".
 */
#include "platform/operation.h"

#include <new>

#include "base/text.h"

namespace corvwait {
namespace {

const char* verbOf(Operation operation) {
  switch (operation) {
    case Operation::kOpen:
      return "open";
    case Operation::kCreate:
      return "create";
    case Operation::kRead:
      return "read";
    case Operation::kWrite:
      return "write to";
    case Operation::kTruncate:
      return "cut";
    case Operation::kLock:
      return "lock";
    case Operation::kUnlock:
      return "unlock";
    case Operation::kClose:
      return "close";
  }
  // Reached only by a value that matches no enumerator.
  return "use";
}

}  // namespace

std::string refusalNote(Operation operation, std::string_view absolutePath, std::string_view why) {
  try {
    std::string note = "cannot ";
    note += verbOf(operation);
    note += ' ';
    note += displayText(absolutePath);
    note += ": ";
    note += why;
    return note;
  } catch (const std::bad_alloc&) {
    // An empty string needs no allocation, so short memory costs the note and not the failure
    // being reported.
    return std::string();
  }
}

}  // namespace corvwait
