// Builds the bytes of CORV.INX and CORV.DAT from a table of records, for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvwait::testing {

/// One index record; names shorter than 25 bytes are padded with spaces.
struct IndexEntry {
  std::int16_t messageNumber = 1;
  std::string logonName;
  std::string altName;
  std::int16_t indexStatus = 0;
};

/// One message record; the board is padded with spaces to 35 bytes.
struct MessageEntry {
  std::string board;
  std::int16_t messageStatus = 0;
};

/// The 79-byte records of an index file.
std::string indexBytes(const std::vector<IndexEntry>& entries);
/// The 1365-byte records of a message file.
std::string messageBytes(const std::vector<MessageEntry>& entries);
/// A configuration file of CR LF lines.
std::string configurationBytes(const std::vector<std::string>& lines);

}  // namespace corvwait::testing
