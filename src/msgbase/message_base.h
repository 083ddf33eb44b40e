// The door's message base: the index CORV.INX and the message file CORV.DAT, fixed-size
// records of little-endian fields, read and never written.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "base/text.h"
#include "msgbase/read_plan.h"
#include "msgbase/tally_entry.h"
#include "platform/platform.h"

namespace corvwait {

inline constexpr std::size_t kIndexRecordSize = 79;
inline constexpr std::size_t kMessageRecordSize = 1365;
inline constexpr std::size_t kBoardWidth = 35;

/// Where the fields of an index record start, in bytes from the start of the record; bytes 54
/// to 78 are not used.
inline constexpr std::size_t kIndexStatusOffset = 0;
inline constexpr std::size_t kMessageNumberOffset = 2;
inline constexpr std::size_t kAltNameOffset = 4;
inline constexpr std::size_t kLogonNameOffset = 29;
static_assert(kLogonNameOffset + kNameWidth <= kIndexRecordSize);

/// Where the fields of a message record start, in bytes from the start of the record; bytes 2
/// to 1300 and 1336 to 1364 are not used.
inline constexpr std::size_t kMessageStatusOffset = 0;
inline constexpr std::size_t kMessageBoardOffset = 1301;
static_assert(kMessageBoardOffset + kBoardWidth <= kMessageRecordSize);

/// The highest message record an index record can name: its number is a signed 16-bit field.
inline constexpr std::int64_t kHighestMessageNumber = 32767;

/// The file names, found in the current folder whatever their letter case.
inline constexpr const char* kIndexFileName = "CORV.INX";
inline constexpr const char* kMessageFileName = "CORV.DAT";

/// A signed 16-bit field, stored low byte first.
inline std::int16_t int16Field(const std::uint8_t* bytes) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8));
}

/// A text field, every byte as stored.
inline std::string_view textField(const std::uint8_t* bytes, std::size_t width) {
  return {reinterpret_cast<const char*>(bytes), width};
}

/// The fields of one 79-byte index record where it lies, in a block.
/// Defined here, small as they are, because the scan asks them of every index record.
struct IndexRecordView {
  std::span<const std::uint8_t, kIndexRecordSize> bytes;

  /// The entry can count only when this is 0.
  std::int16_t indexStatus() const { return int16Field(bytes.data() + kIndexStatusOffset); }
  /// The message record this entry names, counted from 1 (signed: 65535 reads as -1).
  std::int16_t messageNumber() const { return int16Field(bytes.data() + kMessageNumberOffset); }
  /// The second name, 25 bytes as stored.
  std::string_view altName() const { return textField(bytes.data() + kAltNameOffset, kNameWidth); }
  /// The caller's logon name, 25 bytes as stored.
  std::string_view logonName() const {
    return textField(bytes.data() + kLogonNameOffset, kNameWidth);
  }
  /// Whether the first five bytes of the logon name are all spaces.
  bool logonNameStartsBlank() const {
    // Four bytes in one word (alike in either byte order, all four being spaces), then the
    // fifth: a handful of instructions for every index record of a scan.
    const std::uint8_t* name = bytes.data() + kLogonNameOffset;
    std::uint32_t firstFour;
    std::memcpy(&firstFour, name, sizeof firstFour);
    return firstFour == 0x2020'2020u && name[4] == ' ';
  }
};

/// The fields of one 1365-byte message record where it lies.
struct MessageRecordView {
  std::span<const std::uint8_t, kMessageRecordSize> bytes;

  /// The message can count only when this is 0.
  std::int16_t messageStatus() const { return int16Field(bytes.data() + kMessageStatusOffset); }
  /// The board the message belongs to, 35 bytes as stored.
  std::string_view messageBoard() const {
    return textField(bytes.data() + kMessageBoardOffset, kBoardWidth);
  }
};

/// Receives the message records of one batch read (MessageBase::readMessageRecords).
class MessageRecordVisitor {
 public:
  virtual ~MessageRecordVisitor() = default;
  /// Message record `number` as it stood when its block was read.
  virtual void visit(std::int64_t number, const MessageRecordView& record) = 0;
  /// Message record `number` could not be read: the failure of the read that held it.
  virtual void refused(std::int64_t number, const Failure& failure) = 0;
};

/// The two open files of the message base.
class MessageBase {
 public:
  /// The most index records one block holds (about 1.3 MB).
  static constexpr std::int64_t kIndexBlockRecords = 16384;
  /// Opens CORV.INX, then CORV.DAT, read and write; a missing one is created empty first.
  static MessageBase open(Platform& platform);
  /// Opens CORV.INX, then CORV.DAT, for reading only; a missing one fails as opening fails,
  /// and nothing is created.
  static MessageBase openForReading(Platform& platform);
  /// Whether open() found no CORV.INX and created it empty.
  bool indexCreated() const { return indexCreated_; }
  /// Whether open() found no CORV.DAT and created it empty.
  bool messagesCreated() const { return messagesCreated_; }

  /// The number of whole index records, from the index file's length now.
  std::int64_t indexRecordCount();
  /// Index records first to first + count - 1 (count at most kIndexBlockRecords) in one read,
  /// bytes past the end of the file as zero; the bytes stay valid until the next block.
  std::span<const std::uint8_t> readIndexBlock(std::int64_t first, std::int64_t count);
  /// Reads the wanted message records (ascending, each from 1) in file order, close
  /// neighbours in one read, and hands every record of each read to visitor.visit: the wanted
  /// ones and those read along between them. Bytes past the end of the file read as zero.
  /// Once a read of a sparse batch finds its records not in the system's file cache, the rest
  /// of the batch is read through in order (see ReadPlan): each read starts where the one
  /// before ended, the records between the wanted ones read along.
  /// When a read is refused, each wanted record it covered goes to visitor.refused with that
  /// failure, and the batch goes on: the caller decides when the failure ends the run.
  void readMessageRecords(std::span<const std::int64_t> wanted, MessageRecordVisitor& visitor);
  /// Fails with "Bad record number", as reading it would, when n names no message record.
  static void checkMessageNumber(std::int64_t n) {
    if (n < 1) failBadRecordNumber();
  }
  /// Closes the index, then the message file.
  void close();
  /// The identities of the two open files, so that no bulletin is written over them.
  std::vector<FileIdentity> identities() const;

 private:
  /// The failure of a read of a message record number below 1.
  [[noreturn]] static void failBadRecordNumber();
  MessageBase(Platform& platform, std::unique_ptr<File> index, std::unique_ptr<File> messages);
  /// A block of bytes from the platform, on a 4 KiB boundary: the system copies from its file
  /// cache into such a buffer several times faster than into one that starts a few bytes off
  /// (`bash bench/run.sh`, warm times).
  class Block {
   public:
    /// A block that, once needed, holds at least `leastSize` bytes.
    explicit Block(std::size_t leastSize) : leastSize_(leastSize) {}
    /// Room for size bytes at the block's start, the block grown to hold them (their values
    /// then undefined).
    std::span<std::uint8_t> room(Platform& platform, std::size_t size);
    void release() { buffer_.reset(); }

   private:
    std::size_t leastSize_;
    std::unique_ptr<Buffer> buffer_;
  };

  Platform* platform_;
  std::unique_ptr<File> index_;
  std::unique_ptr<File> messages_;
  bool indexCreated_ = false;
  bool messagesCreated_ = false;
  // The first block read is the largest: the index block takes the size it needs then.
  Block indexBlock_{0};
  // Reads of message records vary in size from one to the next: room for the largest at once.
  Block messageBlock_{static_cast<std::size_t>(ReadPlan::kBlockRecords) * kMessageRecordSize};
  // How the batches of message records are read, kept from one batch to the next.
  ReadPlan plan_;
};

/// Index record k (from 0) of a block read by MessageBase::readIndexBlock.
inline IndexRecordView indexRecordIn(std::span<const std::uint8_t> block, std::size_t k) {
  return {block.subspan(k * kIndexRecordSize).first<kIndexRecordSize>()};
}

}  // namespace corvwait
