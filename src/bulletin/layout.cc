// Performance-critical: every entry of the tally becomes a line here. A change is checked by
// `bash bench/compare.sh OLD NEW` (the same bytes) and
// `build/bench/corvwait_benchmarks --benchmark_filter=WriteBulletins`; the tests compare each
// entry with one built piece by piece (layout_test.cc's plainEntry and colourEntry).
#include "bulletin/layout.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "base/failure.h"

namespace corvwait {

namespace {

constexpr std::string_view kEscape = "\x1b";
constexpr std::string_view kColumnHeading = "BBS Logon Name            Messages";
constexpr std::string_view kPlainTitleSuffix = ": Corvanta Messages Waiting";
constexpr std::string_view kColourTitleSuffix = ": Corvanta Messages Waiting ";
constexpr std::string_view kHeadingGap = "      ";
constexpr std::string_view kEntryGap = "        ";
constexpr std::string_view kFillerLine = " ";
/// Visible width that a name and its dots fill.
constexpr std::size_t kNameAndDotsWidth = 28;
/// Visible width of the count field; a wider number widens it.
constexpr std::size_t kCountWidth = 4;
/// The bytes a piece of a line is copied in at a time, and the most that any copy into a line
/// may reach past its last byte; see PieceBuffer.
constexpr std::size_t kPiece = 16;
constexpr std::size_t kSpare = 64;

constexpr std::size_t kHeaderLines = 4;
using HeaderLines = std::array<Text, kHeaderLines>;

std::int64_t lengthOf(std::string_view text) { return static_cast<std::int64_t>(text.size()); }

/// Fails as appendText does when `extra` more bytes would take a line of `size` bytes past the
/// text limit.
void checkRoom(std::size_t size, std::size_t extra) {
  if (size + extra > kTextLimit) throw Failure(message::kIllegalFunctionCall);
}

/// Appends count copies of c; a negative count, or a line past the text limit, fails with
/// "Illegal function call".
void appendRepeated(Text& line, std::int64_t count, char c) {
  if (count < 0) throw Failure(message::kIllegalFunctionCall);
  checkRoom(line.size(), static_cast<std::size_t>(count));
  line.append(static_cast<std::size_t>(count), c);
}

/// Whether a byte of a caller's name may not reach the bulletins as stored: a control byte
/// (below 32, and 127), or an "@", which may start one of the board's own codes.
constexpr bool needsCare(unsigned char byte) { return byte < 32 || byte == 127 || byte == '@'; }

/// Copies length bytes from name to shown; whether any of them needs care.
bool copyNotingCare(const char* name, std::size_t length, char* shown) {
  // A byte rather than a bool gathers the verdicts, so that the compilers vectorise the loop.
  unsigned char careful = 0;
  for (std::size_t i = 0; i < length; ++i) {
    shown[i] = name[i];
    careful |= static_cast<unsigned char>(needsCare(static_cast<unsigned char>(name[i])));
  }
  return careful != 0;
}

/// Longest macro name between the two "@" of an @-macro.
constexpr std::size_t kMacroNameLimit = 12;

/// The byte at `at` of the name followed by one "@", or -1 beyond that "@". In the @X
/// bulletin a colour code follows the name, and its "@" can close a macro begun in the name.
int followedByte(std::string_view name, std::size_t at) {
  if (at < name.size()) return static_cast<unsigned char>(name[at]);
  return at == name.size() ? '@' : -1;
}

constexpr bool isHexDigit(int byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'F') ||
         (byte >= 'a' && byte <= 'f');
}

constexpr bool isMacroNameByte(int byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= 'a' && byte <= 'z') || byte == ':' || byte == '_';
}

/// Whether the "@" at `at` starts an @X code ("@X" or "@x" and two hexadecimal digits) or an
/// @-macro ("@", one to twelve letters, digits, colons or underscores, "@") in the name
/// followed by one "@". Each "@" is judged on the stored bytes on its own, so codes that share
/// an "@" (as in "@A@B@") are all found.
bool startsBoardCode(std::string_view name, std::size_t at) {
  const int next = followedByte(name, at + 1);
  if ((next == 'X' || next == 'x') && isHexDigit(followedByte(name, at + 2)) &&
      isHexDigit(followedByte(name, at + 3))) {
    return true;
  }
  std::size_t length = 0;
  while (length < kMacroNameLimit && isMacroNameByte(followedByte(name, at + 1 + length))) {
    ++length;
  }
  return length > 0 && followedByte(name, at + 1 + length) == '@';
}

/// Writes the name as the bulletins show it to shown, byte for byte: each control byte and
/// each "@" that starts a code of the board as a space, so that no caller can send escape
/// sequences, colour codes or macros to the board's readers. Every other byte, any other "@"
/// and bytes 128 to 255 included, is written unchanged.
void showSafely(std::string_view name, char* shown) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    const bool blank = byte < 32 || byte == 127 || (byte == '@' && startsBoardCode(name, i));
    shown[i] = blank ? ' ' : name[i];
  }
}

/// The pad that centres a title of the given length in 80 columns; none for a long title.
std::int64_t centringPad(std::int64_t titleLength) {
  return std::max<std::int64_t>(0, halveTowardZero(80 - titleLength));
}

/// The two-column heading with the given codes around it.
Text headingLine(std::string_view before, std::string_view after) {
  Text line(before);
  appendText(line, kColumnHeading);
  appendText(line, kHeadingGap);
  appendText(line, kColumnHeading);
  appendText(line, after);
  return line;
}

HeaderLines plainHeader(const LayoutSettings& settings) {
  Text title = joinText(settings.boardName, kPlainTitleSuffix);
  Text first(settings.clearScreenCode);
  appendRepeated(first, centringPad(lengthOf(title)), ' ');
  appendText(first, title);
  return {first, Text(), headingLine("", ""), Text()};
}

HeaderLines colourHeader(const LayoutSettings& settings) {
  const ColourSet& colours = settings.colours;
  Text title = joinText(" ", settings.boardName);
  appendText(title, kColourTitleSuffix);
  Text first(settings.clearScreenCode);
  appendRepeated(first, centringPad(lengthOf(title)), ' ');
  appendText(first, colours.title);
  appendText(first, title);
  appendText(first, colours.normal);
  return {first, Text(), headingLine(colours.accent, colours.normal), Text()};
}

/// A line, or a piece of one, copied in moves of a size the compilers know: a copy may write
/// up to kSpare bytes past the last byte it adds, and a source is read as far, so every
/// buffer keeps that much room beyond its bytes. A line is built from a few short pieces per
/// entry (codes, a name, dots, a count); copied so, each is a move or two instead of a call.
class PieceBuffer {
 public:
  /// Room for `capacity` bytes and the spare room, none of them in use yet.
  explicit PieceBuffer(std::size_t capacity) : bytes_(capacity + kSpare) {}
  /// A copy of text, with its spare room.
  explicit PieceBuffer(std::string_view text) : PieceBuffer(text.size()) {
    std::copy(text.begin(), text.end(), bytes_.data());
    size_ = text.size();
  }

  /// Appends length bytes (at most kAtMost) from `from`, which must be readable for kAtMost
  /// bytes; the capacity must hold them.
  template <std::size_t kAtMost>
  void appendAtMost(const char* from, std::size_t length) {
    static_assert(kAtMost <= kSpare);
    std::memcpy(bytes_.data() + size_, from, kAtMost);
    size_ += length;
  }
  /// Appends another buffer's bytes, kPiece at a time.
  void append(const PieceBuffer& other) {
    char* to = bytes_.data() + size_;
    for (std::size_t done = 0; done < other.size_; done += kPiece) {
      std::memcpy(to + done, other.bytes_.data() + done, kPiece);
    }
    size_ += other.size_;
  }
  /// Drops every byte.
  void clear() { size_ = 0; }
  /// The number of bytes in use.
  std::size_t size() const { return size_; }
  /// The bytes in use.
  std::string_view view() const { return {bytes_.data(), size_}; }

 private:
  std::vector<char> bytes_;
  std::size_t size_ = 0;
};

/// The longest line of a colour bulletin with the given codes: two entries, each with its
/// three codes, and the gap between them.
std::size_t longestColourLine(const ColourSet& colours) {
  const std::size_t entry =
      2 * colours.normal.size() + colours.accent.size() + kNameAndDotsWidth + kNumberTextCapacity;
  return 2 * entry + kEntryGap.size();
}

/// Room for an entry as shown (name, dots, count) and for every copy out of it: the dots are
/// copied from behind the name, as far as a copy of a whole name and dots reaches.
constexpr std::size_t kShownRoom =
    std::max(2 * kNameAndDotsWidth, kNameAndDotsWidth + kNumberTextCapacity);

/// Lays the entries out line by line and hands every line of both bulletins to the sink.
class BulletinWriter {
 public:
  BulletinWriter(const LayoutSettings& settings, BulletinSink& sink)
      : settings_(settings),
        sink_(sink),
        normal_(settings.colours.normal),
        accent_(settings.colours.accent),
        gap_(kEntryGap),
        plainLine_(2 * (kNameAndDotsWidth + kNumberTextCapacity) + kEntryGap.size()),
        colourLine_(longestColourLine(settings.colours)) {}

  void write(const TallyTable& entries, ProgressHook& hook) {
    if (entries.empty()) return;
    const auto last = static_cast<std::int64_t>(entries.size());
    for (std::int64_t k = 1; k <= last; ++k) {
      hook.showEntryNumber(k);
      if (!headerDone_) pageHeader();
      ++column_;
      if (column_ > 2) {
        ++linesOnPage_;
        writeLine(plainLine_.view(), colourLine_.view());
        // A new page only when another entry follows this one: the last entry rather goes on
        // one line beyond the page.
        if (linesOnPage_ == settings_.pageLength && k != last) pageHeader();
        column_ = 1;
        plainLine_.clear();
        colourLine_.clear();
      }
      appendEntry(entries[static_cast<std::size_t>(k - 1)]);
      if (column_ == 1) {
        // A plain line holds at most two entries and the gap, far below the text limit.
        if (settings_.plainEnabled) plainLine_.append(gap_);
        if (settings_.colourEnabled) {
          checkRoom(colourLine_.size(), gap_.size());
          colourLine_.append(gap_);
        }
      }
    }
    ++linesOnPage_;
    writeLine(plainLine_.view(), colourLine_.view());
    while (linesOnPage_ < settings_.pageLength) {
      writeLine(kFillerLine, kFillerLine);
      ++linesOnPage_;
    }
  }

 private:
  /// Four lines to the plain bulletin, then four to the colour one.
  void pageHeader() {
    if (!headerDone_) {
      // The header is the same on every page; it is built once.
      if (settings_.plainEnabled) plainHeader_ = plainHeader(settings_);
      if (settings_.colourEnabled) colourHeader_ = colourHeader(settings_);
    }
    if (settings_.plainEnabled) {
      for (const Text& line : plainHeader_) sink_.writeBulletinLine(Bulletin::kPlain, line);
    }
    if (settings_.colourEnabled) {
      for (const Text& line : colourHeader_) sink_.writeBulletinLine(Bulletin::kColour, line);
    }
    linesOnPage_ = static_cast<std::int64_t>(kHeaderLines);
    headerDone_ = true;
  }

  /// One line to each enabled bulletin, plain first.
  void writeLine(std::string_view plain, std::string_view colour) {
    if (settings_.plainEnabled) sink_.writeBulletinLine(Bulletin::kPlain, plain);
    if (settings_.colourEnabled) sink_.writeBulletinLine(Bulletin::kColour, colour);
  }

  /// The entry's name, its dots and its count onto both pending lines.
  void appendEntry(const TallyEntry& entry) {
    if (!settings_.plainEnabled && !settings_.colourEnabled) return;
    const std::string_view name = trimRight(entry.name);
    // A name too long for its dots leaves a negative number of them.
    if (name.size() > kNameAndDotsWidth) throw Failure(message::kIllegalFunctionCall);
    // What both bulletins show of the entry, made once: the name with its control bytes and
    // codes as blanks, the dots, the count right-aligned in its field, and a spare piece
    // behind them. Nearly every name holds neither a control byte nor an "@": it is copied as
    // it is, and only a name that holds one is gone through again. A name the scan stored
    // fills its whole field; copied whole, its trailing blanks included (the dots cover
    // them), the copy has a length the compilers know, and costs a few moves instead of a
    // loop with its tail.
    static_assert(kNameWidth <= kNameAndDotsWidth);
    std::array<char, kShownRoom> shown{};
    const std::size_t nameLength = name.size();
    const std::string_view stored = entry.name.view();
    const bool careful = stored.size() == kNameWidth
                             ? copyNotingCare(stored.data(), kNameWidth, shown.data())
                             : copyNotingCare(name.data(), nameLength, shown.data());
    if (careful) showSafely(name, shown.data());
    std::fill(shown.data() + nameLength, shown.data() + kNameAndDotsWidth, '.');
    char numberBytes[kNumberTextCapacity];
    const std::string_view number = numberTextInto(entry.count, numberBytes);
    const std::size_t countPad = number.size() < kCountWidth ? kCountWidth - number.size() : 0;
    char* count = shown.data() + kNameAndDotsWidth;
    std::fill(count, count + countPad, ' ');
    std::copy(number.begin(), number.end(), count + countPad);
    const std::size_t countLength = countPad + number.size();
    if (settings_.plainEnabled)
      plainLine_.appendAtMost<kNameAndDotsWidth + kNumberTextCapacity>(
          shown.data(), kNameAndDotsWidth + countLength);
    if (settings_.colourEnabled) {
      checkRoom(colourLine_.size(),
                2 * normal_.size() + accent_.size() + kNameAndDotsWidth + countLength);
      colourLine_.append(normal_);
      colourLine_.appendAtMost<kNameAndDotsWidth>(shown.data(), nameLength);
      colourLine_.append(accent_);
      colourLine_.appendAtMost<kNameAndDotsWidth>(shown.data() + nameLength,
                                                  kNameAndDotsWidth - nameLength);
      colourLine_.append(normal_);
      colourLine_.appendAtMost<kNumberTextCapacity>(count, countLength);
    }
  }

  const LayoutSettings& settings_;
  BulletinSink& sink_;
  HeaderLines plainHeader_;
  HeaderLines colourHeader_;
  bool headerDone_ = false;
  /// Entries placed in the pending line; reaches 3 for one step before the line goes out.
  std::int64_t column_ = 0;
  /// Lines written on the current page, its header included.
  std::int64_t linesOnPage_ = 0;
  /// The pieces that go into every entry, each with its spare piece.
  PieceBuffer normal_;
  PieceBuffer accent_;
  PieceBuffer gap_;
  PieceBuffer plainLine_;
  PieceBuffer colourLine_;
};

}  // namespace

ColourSet ansiColourSet() {
  return {joinText(kEscape, "[1;37;40m"), joinText(kEscape, "[1;31;40m"),
          joinText(kEscape, "[1;37;44m")};
}

ColourSet atColourSet() { return {"@X0F", "@X0C", "@X1F"}; }

Text clearScreenCode(bool clearScreen) { return clearScreen ? joinText(kEscape, "[2J") : Text(); }

void writeBulletins(const TallyTable& entries, const LayoutSettings& settings, BulletinSink& sink,
                    ProgressHook& hook) {
  BulletinWriter(settings, sink).write(entries, hook);
}

}  // namespace corvwait
