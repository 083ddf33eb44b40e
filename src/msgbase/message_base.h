// The door's message base: the index CORV.INX and the message file CORV.DAT, fixed-size
// records of little-endian fields, read and never written.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "run/text.h"

namespace corvwait {

inline constexpr std::size_t kIndexRecordSize = 79;
inline constexpr std::size_t kMessageRecordSize = 1365;
inline constexpr std::size_t kNameWidth = 25;
inline constexpr std::size_t kBoardWidth = 35;

/// The file names, found in the current folder whatever their letter case.
inline constexpr const char* kIndexFileName = "CORV.INX";
inline constexpr const char* kMessageFileName = "CORV.DAT";

/// One 79-byte record of the index.
struct IndexRecord {
  std::array<std::uint8_t, kIndexRecordSize> bytes{};

  /// The entry can count only when this is 0.
  std::int16_t indexStatus() const;
  /// The message record this entry names, counted from 1 (signed: 65535 reads as -1).
  std::int16_t messageNumber() const;
  /// The second name, the key under name selector 2.
  Text altName() const;
  /// The caller's logon name, the key by default.
  Text logonName() const;
  /// Whether the first five bytes of the logon name are all spaces.
  bool logonNameStartsBlank() const;
};

/// One 1365-byte record of the message file.
struct MessageRecord {
  std::array<std::uint8_t, kMessageRecordSize> bytes{};

  /// The message can count only when this is 0.
  std::int16_t messageStatus() const;
  /// The board the message belongs to, 35 bytes as stored.
  Text messageBoard() const;
};

/// The two open files of the message base.
class MessageBase {
 public:
  /// Opens CORV.INX, then CORV.DAT, read and write; a missing one is created empty first.
  static MessageBase open(Platform& platform);

  /// The number of whole index records, from the index file's length now.
  std::int64_t indexRecordCount();
  /// Index record i (from 1); bytes past the end of the file read as zero.
  IndexRecord readIndexRecord(std::int64_t i);
  /// Message record n (from 1); below 1 fails with "Bad record number".
  MessageRecord readMessageRecord(std::int64_t n);
  /// Closes the index, then the message file.
  void close();
  /// The identities of the two open files, so that no bulletin is written over them.
  std::vector<FileIdentity> identities() const;

 private:
  MessageBase(std::unique_ptr<File> index, std::unique_ptr<File> messages);

  std::unique_ptr<File> index_;
  std::unique_ptr<File> messages_;
  // Index records are read a block at a time: the scan reads them in order.
  std::vector<std::uint8_t> indexBlock_;
  std::int64_t blockFirstRecord_ = 0;  // 0: nothing buffered.
  std::int64_t blockRecords_ = 0;
};

}  // namespace corvwait
