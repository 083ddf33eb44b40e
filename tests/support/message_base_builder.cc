/*
 * Lays out fixed-size index and message records byte by byte, and joins configuration lines. Each
 * record starts at its full size with filler, and the two put helpers overwrite fields in place
 * without changing its length, so later offsets stay valid.
 */
#include "support/message_base_builder.h"

#include <stdexcept>

namespace corvwait::testing {
namespace {

// Stores the low byte first: -2 is 0xFFFE and becomes FE FF.
void putInt16(std::string& record, std::size_t offset, std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  record[offset] = static_cast<char>(bits & 0xFF);
  record[offset + 1] = static_cast<char>(bits >> 8);
}

void putText(std::string& record, std::size_t offset, std::size_t width, const std::string& text) {
  if (text.size() > width) throw std::invalid_argument("field too long: " + text);
  record.replace(offset, text.size(), text);
  // "Ann" in a 25-byte field is 3 bytes of text and then 22 spaces.
  record.replace(offset + text.size(), width - text.size(), width - text.size(), ' ');
}

}  // namespace

std::string indexBytes(const std::vector<IndexEntry>& entries) {
  std::string bytes;
  for (const IndexEntry& entry : entries) {
    // Two 2-byte numbers and three 25-byte texts fill the 79 bytes exactly.
    std::string record(79, '\0');
    putInt16(record, 0, entry.indexStatus);
    putInt16(record, 2, entry.messageNumber);
    putText(record, 4, 25, entry.altName);
    putText(record, 29, 25, entry.logonName);
    putText(record, 54, 25, "unused by corvwait");
    bytes += record;
  }
  return bytes;
}

std::string messageBytes(const std::vector<MessageEntry>& entries) {
  std::string bytes;
  for (const MessageEntry& entry : entries) {
    std::string record(1365, 'm');  // Bytes the scan never looks at.
    putInt16(record, 0, entry.messageStatus);
    putText(record, 1301, 35, entry.board);
    bytes += record;
  }
  return bytes;
}

std::string configurationBytes(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

}  // namespace corvwait::testing
