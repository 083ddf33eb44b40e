#include "run/configuration.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/file_name.h"
#include "platform/file_rules.h"
#include "run/notes.h"
#include "run/read_number.h"
#include "run/trust.h"

namespace corvwait {
namespace {

constexpr char kEndOfFile = 26;
constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;

// Splits the bytes of a configuration file into lines as they arrive, block by block.
class LineSplitter {
 public:
  explicit LineSplitter(ConfigurationSlots& slots) : slots_(slots) {}

  /// Whether a line feed came that no carriage return preceded.
  bool sawBareLineFeed() const { return bareLineFeed_; }
  /// The number of the line being read, from 1.
  std::size_t lineNumber() const { return next_ + 1; }

  /// Takes the next bytes; returns false once the file has ended (Ctrl-Z, or 50 lines read).
  bool take(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) {
      const char c = static_cast<char>(byte);
      if (c == kEndOfFile) return finish();
      if (c == '\0') continue;  // Dropped, as if it were not there.
      if (c == kLineFeed && previous_ != kCarriageReturn) bareLineFeed_ = true;
      previous_ = c;
      if (swallowLineFeed_) {
        swallowLineFeed_ = false;
        if (c == kLineFeed) continue;
      }
      if (c == kCarriageReturn && !afterLineFeed_) {
        endLine();
        swallowLineFeed_ = true;
        if (next_ == slots_.size()) return false;
        continue;
      }
      // A line starts with its first byte: a line end at the very end makes no extra line.
      inLine_ = true;
      if (line_.size() == kTextLimit) throw Failure(message::kIllegalFunctionCall);
      line_.push_back(c);
      afterLineFeed_ = c == kLineFeed;
    }
    return true;
  }

  /// The end of the file ends the last line.
  bool finish() {
    if (inLine_) endLine();
    return false;
  }

 private:
  void endLine() {
    if (next_ < slots_.size()) slots_[next_++] = std::move(line_);
    line_.clear();
    inLine_ = false;
    afterLineFeed_ = false;
  }

  ConfigurationSlots& slots_;
  std::size_t next_ = 0;
  Text line_;
  bool inLine_ = false;
  bool afterLineFeed_ = false;
  bool swallowLineFeed_ = false;
  char previous_ = '\0';
  bool bareLineFeed_ = false;
};

/// The UTF-8 byte-order mark that some editors put at the start of a text file.
constexpr std::uint8_t kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

bool startsWithByteOrderMark(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 3 && std::equal(bytes.begin(), bytes.begin() + 3, kByteOrderMark);
}

}  // namespace

ConfigurationFile readConfigurationFile(Platform& platform, std::string_view path) {
  checkFileName(path, [] { return std::string("named on the command line"); });
  checkDrive(platform, path);
  ConfigurationTrust trust(platform);
  const auto file = openChecked(platform, path, trust, message::kPathFileAccessError);
  ConfigurationFile read;
  read.identity = file->identity();
  LineSplitter splitter(read.slots);
  std::vector<std::uint8_t> block(64 * 1024);
  std::uint64_t offset = 0;
  for (;;) {
    const std::size_t got = file->readAt(offset, block);
    if (got == 0) {
      splitter.finish();
      break;
    }
    std::span<const std::uint8_t> bytes(block.data(), got);
    // A block is shorter than asked only at the end of the file, so the first one holds the
    // whole mark when the file does.
    if (offset == 0 && startsWithByteOrderMark(bytes)) {
      read.byteOrderMark = true;
      bytes = bytes.subspan(3);
    }
    try {
      if (!splitter.take(bytes)) break;
    } catch (const Failure& failure) {
      // Only a line past the longest text can fail here.
      throw Failure(failure.what(), longLineNote(platform, path, splitter.lineNumber()));
    }
    offset += got;
  }
  read.bareLineFeeds = splitter.sawBareLineFeed();
  return read;
}

ConfigurationSlots readConfiguration(Platform& platform, std::string_view path) {
  return readConfigurationFile(platform, path).slots;
}

Configuration interpretConfiguration(const ConfigurationSlots& slots) {
  const auto line = [&slots](int number) -> const Text& {
    return slots[static_cast<std::size_t>(number - 1)];
  };
  Configuration configuration;
  configuration.boardName = line(1);
  configuration.plainBulletinPath = upperAscii(line(5));
  configuration.colourBulletinPath = upperAscii(line(6));
  configuration.plainBulletinLine = line(5);
  configuration.colourBulletinLine = line(6);
  configuration.plainEnabled = configuration.plainBulletinPath != "NONE";
  configuration.colourEnabled = configuration.colourBulletinPath != "NONE";
  configuration.nameSelector = line(9) == "2" ? NameSelector::kAltName : NameSelector::kLogonName;
  configuration.clearScreen = upperAscii(line(10)) != "N";
  if (!configuration.anyBulletinEnabled()) return configuration;

  configuration.useAtCodes = upperAscii(line(7)) == "Y";
  const std::int16_t pageLength = roundToInt(readNumber(line(8)));
  const bool outside = pageLength < 1 || pageLength > 25;
  configuration.pageLength = outside ? std::int16_t{23} : pageLength;
  configuration.pageLengthReplaced =
      outside && line(8).find_first_not_of(' ') != std::string_view::npos;
  return configuration;
}

Configuration interpretConfigurationOf(Platform& platform, std::string_view path,
                                       const ConfigurationSlots& slots) {
  try {
    return interpretConfiguration(slots);
  } catch (const Failure& failure) {
    // Only line 8 can fail here; a note already made is kept.
    if (!failure.note().empty()) throw;
    throw Failure(failure.what(), pageLengthFailureNote(platform, path, slots[7], failure.what()));
  }
}

}  // namespace corvwait
