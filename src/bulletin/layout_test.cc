#include "bulletin/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/board_codes.h"
#include "support/expect_failure.h"

namespace corvwait {
namespace {

using testing::startsCode;

const std::string kHeading =
    "BBS Logon Name            Messages      BBS Logon Name            Messages";
// Doubles as the marker by which headersIn and the page walk recognise a header, so both work only
// on output made with the clear-screen code switched on.
const std::string kClear = "\x1b[2J";
const std::string kNormal = "\x1b[1;37;40m";
const std::string kAccent = "\x1b[1;31;40m";
const std::string kTitle = "\x1b[1;37;44m";

/// Keeps every line handed over, in order.
class RecordingSink final : public BulletinSink {
 public:
  void writeBulletinLine(Bulletin bulletin, std::string_view line) override {
    // The view is copied into a string, so the record does not depend on how long the layout keeps
    // the bytes of a line.
    lines.emplace_back(bulletin, std::string(line));
  }
  std::vector<std::pair<Bulletin, std::string>> lines;
};

/// Keeps each entry number with the count of lines written before it came.
class RecordingHook final : public ProgressHook {
 public:
  // Holds a reference to the sink, which must therefore be declared before the hook and outlive
  // it, as in layOut.
  explicit RecordingHook(const RecordingSink& sink) : sink_(sink) {}
  void showRecordsLeft(std::int64_t, std::int64_t) override {
    ADD_FAILURE() << "the layout reads no records";
  }
  void showEntryNumber(std::int64_t entry) override {
    entries.push_back(entry);
    // Counts plain and colour lines together, so one header in both bulletins adds 8.
    linesBefore.push_back(sink_.lines.size());
  }
  std::vector<std::int64_t> entries;
  std::vector<std::size_t> linesBefore;

 private:
  const RecordingSink& sink_;
};

struct Output {
  std::vector<std::string> plain;
  std::vector<std::string> colour;
  std::string order;  ///< 'P' or 'C' for each line, in the order they came.
  std::vector<std::int64_t> entries;
};

Output layOut(const TallyTable& table, const LayoutSettings& settings) {
  RecordingSink sink;
  RecordingHook hook(sink);
  writeBulletins(table, settings, sink, hook);
  Output output;
  // The lines are moved out of the sink, which is local and not read again. The order string keeps
  // the interleaving that is lost once the lines are split into two lists.
  for (auto& [bulletin, line] : sink.lines) {
    (bulletin == Bulletin::kPlain ? output.plain : output.colour).push_back(std::move(line));
    output.order.push_back(bulletin == Bulletin::kPlain ? 'P' : 'C');
  }
  output.entries = hook.entries;
  return output;
}

/// A tally entry as the tally stores it: the name padded with spaces to 25 bytes.
TallyEntry stored(std::string name, std::int64_t count = 1) {
  // Pads but does not cut: a name of 25 bytes or more passes through unchanged.
  if (name.size() < 25) name.resize(25, ' ');
  return {name, count};
}

/// n callers, named so that their order shows: "CALLER 000001" and on.
TallyTable callers(int n) {
  // The counts run through 1 to 7, one digit each, so an entry has a fixed width of 32 columns: 28
  // for name and dots, 4 for the count. The tests that cut names out of a line by position rely on
  // this. Caller 1 has count 2, and caller 7 has count 1.
  TallyTable table;
  for (int i = 1; i <= n; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "CALLER %06d", i);
    table.push_back(stored(name, i % 7 + 1));
  }
  return table;
}

// Leaves plainEnabled and colourEnabled at their default of true; tests that want one bulletin
// switch the other off afterwards.
LayoutSettings settings(std::int64_t pageLength, bool atCodes = false, bool clear = true) {
  LayoutSettings result;
  result.boardName = "Test";
  result.pageLength = pageLength;
  result.colours = atCodes ? atColourSet() : ansiColourSet();
  result.clearScreenCode = clearScreenCode(clear);
  return result;
}

std::string dots(std::size_t n) { return std::string(n, '.'); }
std::string spaces(std::size_t n) { return std::string(n, ' '); }

// The total must not be below the number of lines given, as resize would then drop lines from the
// end instead of adding fillers.
std::vector<std::string> withFillers(std::vector<std::string> lines, std::size_t total) {
  lines.resize(total, " ");
  return lines;
}

// Yields 0 for output made with the clear-screen code off, even though the headers are there.
std::size_t headersIn(const std::vector<std::string>& lines) {
  std::size_t headers = 0;
  for (const std::string& line : lines) headers += line.starts_with(kClear) ? 1u : 0u;
  return headers;
}

TEST(BulletinLayout, ColourCodesAndClearScreen) {
  const ColourSet ansi = ansiColourSet();
  EXPECT_EQ(ansi.normal, kNormal);
  EXPECT_EQ(ansi.accent, kAccent);
  EXPECT_EQ(ansi.title, kTitle);
  const ColourSet at = atColourSet();
  EXPECT_EQ(at.normal, "@X0F");
  EXPECT_EQ(at.accent, "@X0C");
  EXPECT_EQ(at.title, "@X1F");
  EXPECT_EQ(clearScreenCode(true), "\x1b[2J");
  EXPECT_EQ(clearScreenCode(false), "");
}

// The name has 10 characters, so 18 dots bring it to 28, the count takes 4 more, and the 8 blanks
// of the gap make 40. A single entry keeps that gap although nothing follows it. The colour title
// is padded one column less because its blue field opens with a blank of its own, so the title
// text starts in the same column in both bulletins.
TEST(BulletinLayout, OneNameFillsOnePageByteForByte) {
  const Output out = layOut({stored("JOHN SMITH")}, settings(23));

  const std::string entry = "JOHN SMITH..................   1        ";
  ASSERT_EQ(entry.size(), 40u);
  EXPECT_EQ(out.plain, withFillers({kClear + spaces(24) + "Test: Corvanta Messages Waiting", "",
                                    kHeading, "", entry},
                                   23));
  EXPECT_EQ(
      out.colour,
      withFillers(
          {kClear + spaces(23) + kTitle + " Test: Corvanta Messages Waiting " + kNormal, "",
           kAccent + kHeading + kNormal, "",
           kNormal + "JOHN SMITH" + kAccent + ".................." + kNormal + "   1        "},
          23));
  EXPECT_EQ(out.entries, std::vector<std::int64_t>{1});
}

// Two entries make 32 + 8 + 32 = 72 columns, with no gap after the second. In the colour line the
// second entry opens with its own normal code, placed after the gap.
TEST(BulletinLayout, AtCodesByteForByteWithTwoEntriesOnALine) {
  const Output out = layOut({stored("ANN", 5), stored("BOB", 12)}, settings(7, true));

  const std::string line = "ANN" + dots(25) + "   5" + spaces(8) + "BOB" + dots(25) + "  12";
  ASSERT_EQ(line.size(), 72u);
  EXPECT_EQ(out.plain, withFillers({kClear + spaces(24) + "Test: Corvanta Messages Waiting", "",
                                    kHeading, "", line},
                                   7));
  EXPECT_EQ(out.colour,
            withFillers({kClear + spaces(23) + "@X1F Test: Corvanta Messages Waiting @X0F", "",
                         "@X0C" + kHeading + "@X0F", "",
                         "@X0FANN@X0C" + dots(25) + "@X0F   5" + spaces(8) + "@X0FBOB@X0C" +
                             dots(25) + "@X0F  12"},
                        7));
}

TEST(BulletinLayout, PagesBreakOnlyWhenAnotherEntryFollows) {
  struct Case {
    int names;
    std::int64_t pageLength;
    std::size_t lines;
    std::vector<std::size_t> headerAt;
    std::size_t fillers;
  };
  // In the order of the Case fields: names, page length, lines per bulletin, header positions,
  // filler lines. For 79 names, two full pages take 76, the last 3 need two lines on a third page,
  // and 23 - 4 - 2 leaves 17 fillers.
  const std::vector<Case> cases = {
      {1, 23, 23, {0}, 18},     {2, 23, 23, {0}, 18},          {38, 23, 23, {0}, 0},
      {39, 23, 24, {0}, 0},     {40, 23, 46, {0, 23}, 18},     {5, 5, 11, {0, 5}, 0},
      {77, 23, 47, {0, 23}, 0}, {79, 23, 69, {0, 23, 46}, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.names << " names, page length " << c.pageLength);
    const TallyTable table = callers(c.names);
    const Output out = layOut(table, settings(c.pageLength));
    // Both sizes are asserted before the walk, because it reads out.colour with indexes taken from
    // out.plain.
    ASSERT_EQ(out.plain.size(), c.lines);
    ASSERT_EQ(out.colour.size(), c.lines);
    EXPECT_EQ(headersIn(out.plain), c.headerAt.size());
    EXPECT_EQ(headersIn(out.colour), c.headerAt.size());

    // Walk the plain bulletin: headers where expected, then entries in table order, two to a
    // line, and filler lines only at the end.
    std::vector<std::string> names;
    std::size_t fillers = 0;
    for (std::size_t i = 0; i < out.plain.size(); ++i) {
      const std::string& line = out.plain[i];
      if (std::find(c.headerAt.begin(), c.headerAt.end(), i) != c.headerAt.end()) {
        EXPECT_TRUE(line.starts_with(kClear)) << "line " << i;
        EXPECT_TRUE(out.colour[i].starts_with(kClear)) << "line " << i;
        EXPECT_EQ(out.plain[i + 2], kHeading);
        // Together with the loop's own increment this steps over the four header lines.
        i += 3;
        continue;
      }
      if (line == " ") {
        ++fillers;
        EXPECT_EQ(out.colour[i], " ");
        continue;
      }
      EXPECT_EQ(fillers, 0u) << "an entry line after a filler line, line " << i;
      // 72 columns hold two entries and 40 hold one with its gap; other widths would make the cuts
      // at offsets 0 and 40 below meaningless.
      ASSERT_TRUE(line.size() == 72 || line.size() == 40) << "line " << i << ": " << line;
      // 13 is the length of "CALLER 000001", so the piece is the whole name without its dots.
      names.push_back(line.substr(0, 13));
      if (line.size() == 72) {
        names.push_back(line.substr(40, 13));
      } else {
        // A line with one entry is accepted only if it completes the table, which rules out a
        // half-filled line in the middle.
        EXPECT_EQ(names.size(), table.size()) << "a single entry before the last one, line " << i;
      }
    }
    EXPECT_EQ(fillers, c.fillers);
    ASSERT_EQ(names.size(), table.size());
    for (std::size_t n = 0; n < table.size(); ++n)
      EXPECT_EQ(names[n], table[n].name.view().substr(0, 13));
  }
}

// With page lengths 1 to 4 the header alone reaches or passes the page's end, before an entry line
// is placed. The expected result is one header followed by all the entries, without a second
// header or fillers.
TEST(BulletinLayout, ShortPagesNeverRepeatTheHeaderNorFill) {
  for (std::int64_t pageLength = 1; pageLength <= 4; ++pageLength) {
    for (const int names : {1, 2, 5, 40}) {
      SCOPED_TRACE(::testing::Message() << names << " names, page length " << pageLength);
      const Output out = layOut(callers(names), settings(pageLength));
      // Four header lines plus half the names rounded up: 5 names give 4 + 3 = 7 lines.
      const std::size_t expected = 4 + static_cast<std::size_t>(names + 1) / 2;
      EXPECT_EQ(out.plain.size(), expected);
      EXPECT_EQ(out.colour.size(), expected);
      EXPECT_EQ(headersIn(out.plain), 1u);
      EXPECT_EQ(std::count(out.plain.begin(), out.plain.end(), " "), 0);
    }
  }
}

// Padding blanks at the end are cut before the dots are counted, while blanks at the front or
// inside the name stay and count. "  LEAD IN" is 9 characters long and gets 19 dots, and a full
// 25-byte name still gets 3.
TEST(BulletinLayout, DotsFillTheTrimmedNameToTwentyEightCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRSTUVWXY..."},
      {"Z", "Z" + dots(27)},
      {"  LEAD IN", "  LEAD IN" + dots(19)},
      {"Two  Spaces", "Two  Spaces" + dots(17)},
  };
  for (const auto& [name, expected] : cases) {
    const Output out = layOut({stored(name)}, settings(23));
    ASSERT_EQ(out.plain.size(), 23u);
    EXPECT_EQ(out.plain[4], expected + "   1" + spaces(8)) << name;
  }
}

// Up to 999 the field is four columns wide with at least one blank in front. From 1000 on that
// blank stays and the field grows, to five columns for 1000, so the line gets longer and no digit
// is lost. The last case needs more than 32 bits.
TEST(BulletinLayout, CountFieldRightAlignsAndWidensForLargeCounts) {
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {1, "   1"},
      {12, "  12"},
      {123, " 123"},
      {999, " 999"},
      {1000, " 1000"},
      {32768, " 32768"},
      {5000000000, " 5000000000"},
  };
  for (const auto& [count, field] : cases) {
    const Output out = layOut({stored("AL", count)}, settings(23));
    ASSERT_EQ(out.plain.size(), 23u);
    EXPECT_EQ(out.plain[4], "AL" + dots(26) + field + spaces(8)) << count;
    EXPECT_EQ(out.colour[4], kNormal + "AL" + kAccent + dots(26) + kNormal + field + spaces(8))
        << count;
  }
  // A wide first entry pushes the second one along rather than cutting into it.
  const Output out = layOut({stored("AL", 1000), stored("BO", 7)}, settings(23));
  // The first entry is 33 columns wide here, so the second starts at offset 41 instead of 40.
  EXPECT_EQ(out.plain[4], "AL" + dots(26) + " 1000" + spaces(8) + "BO" + dots(26) + "   7");
}

// The plain pad is half of what the title leaves of 80 columns, rounded down. The fixed text has
// 27 characters, so "ABCD" makes 31 and leaves 49, a pad of 24. A board name of 53 makes exactly
// 80 and gets no pad; longer ones must not turn the pad negative. The colour pad is one less but
// stops at 0. Blanks around the board name are kept and counted.
TEST(BulletinLayout, TitleIsCentredAndLongTitlesGetNoPad) {
  struct Case {
    std::string board;
    std::size_t plainPad;
    std::size_t colourPad;
  };
  const std::vector<Case> cases = {
      {"ABCD", 24, 23},
      {"ABCDE", 24, 23},
      {"", 26, 25},
      {" my board ", 21, 20},
      {std::string(53, 'B'), 0, 0},
      {std::string(54, 'B'), 0, 0},
      {std::string(120, 'B'), 0, 0},
  };
  for (const Case& c : cases) {
    LayoutSettings layout = settings(23);
    layout.boardName = c.board;
    const Output out = layOut({stored("X")}, layout);
    ASSERT_EQ(out.plain.size(), 23u) << c.board;
    EXPECT_EQ(out.plain[0], kClear + spaces(c.plainPad) + c.board + ": Corvanta Messages Waiting");
    EXPECT_EQ(out.colour[0], kClear + spaces(c.colourPad) + kTitle + " " + c.board +
                                 ": Corvanta Messages Waiting " + kNormal);
  }
}

TEST(BulletinLayout, TitleBeyondTheTextLimitFails) {
  LayoutSettings layout = settings(23);
  // The name alone takes up the whole limit, so the text added to form the title goes beyond it.
  // It is assigned outside expectFailure, so the failure has to come from writeBulletins.
  layout.boardName = std::string(kTextLimit, 'B');
  RecordingSink sink;
  SilentProgress hook;
  expectFailure([&] { writeBulletins({stored("X")}, layout, sink, hook); },
                "Illegal function call");
}

TEST(BulletinLayout, ClearScreenSwitchedOffLeavesNoEscapeInThePlainBulletin) {
  const Output ansi = layOut(callers(40), settings(23, false, false));
  ASSERT_EQ(ansi.plain.size(), 46u);
  for (const std::string& line : ansi.plain) EXPECT_EQ(line.find('\x1b'), std::string::npos);
  EXPECT_EQ(ansi.plain[0], spaces(24) + "Test: Corvanta Messages Waiting");
  // Headers are looked up by position, 0 and 23, since without the clear-screen code headersIn has
  // nothing to find.
  EXPECT_EQ(ansi.plain[23], ansi.plain[0]);
  EXPECT_EQ(ansi.colour[0], spaces(23) + kTitle + " Test: Corvanta Messages Waiting " + kNormal);
  EXPECT_EQ(ansi.colour[23], ansi.colour[0]);
  EXPECT_EQ(ansi.colour[4].substr(0, kNormal.size()), kNormal);

  const Output at = layOut(callers(40), settings(23, true, false));
  // With @X codes and no clear-screen code, even the colour bulletin has to be free of escape
  // bytes.
  for (const std::string& line : at.colour) EXPECT_EQ(line.find('\x1b'), std::string::npos);
  EXPECT_EQ(at.colour[0], spaces(23) + "@X1F Test: Corvanta Messages Waiting @X0F");
}

TEST(BulletinLayout, AtCodesKeepTheClearScreenAtEveryHeader) {
  const Output out = layOut(callers(40), settings(23, true));
  ASSERT_EQ(out.colour.size(), 46u);
  for (const std::size_t header : {0u, 23u}) {
    EXPECT_EQ(out.colour[header],
              kClear + spaces(23) + "@X1F Test: Corvanta Messages Waiting @X0F");
    EXPECT_EQ(out.colour[header + 2], "@X0C" + kHeading + "@X0F");
  }
  EXPECT_EQ(headersIn(out.colour), 2u);
  // Apart from the clear-screen code the @X bulletin carries no escape byte.
  for (const std::string& line : out.colour) {
    // The search starts behind the clear-screen code on header lines and at the first byte
    // elsewhere.
    EXPECT_EQ(line.find('\x1b', line.starts_with(kClear) ? kClear.size() : 0), std::string::npos);
  }
}

TEST(BulletinLayout, ControlBytesInNamesAreWrittenAsSpaces) {
  // Escape, tab, 127, NUL and 1 inside the name; byte 233 passes. The second name ends in a
  // NUL, which is not trimmed, so it keeps its full 25 bytes and gets 3 dots.
  const std::string hostile("A\x1b[2JB\t\x7f\xe9\0\x01", 11);
  // 3 + 21 + 1 bytes make exactly 25, so stored adds no blanks behind the NUL. Trimming stops at
  // the NUL, and the blanks before it stay part of the name.
  const std::string nulEnded = "BOB" + spaces(21) + std::string(1, '\0');
  const Output out = layOut({stored(hostile), stored(nulEnded, 3)}, settings(23, false, false));
  ASSERT_EQ(out.plain.size(), 23u);

  const std::string shown = "A [2JB  \xe9  ";
  ASSERT_EQ(shown.size(), 11u);
  const std::string second = "BOB" + spaces(22);
  EXPECT_EQ(out.plain[4], shown + dots(17) + "   1" + spaces(8) + second + "..." + "   3");
  EXPECT_EQ(out.colour[4], kNormal + shown + kAccent + dots(17) + kNormal + "   1" + spaces(8) +
                               kNormal + second + kAccent + "..." + kNormal + "   3");
  for (const std::string& line : out.plain) {
    for (const char c : line) {
      // Where char is signed, byte 233 would compare as negative and look like a control byte
      // without this cast.
      const auto byte = static_cast<unsigned char>(c);
      EXPECT_TRUE(byte >= 32 && byte != 127) << "byte " << int{byte};
    }
  }
}

// Names are cleaned alike in both bulletins and under both colour sets, so "@CLS" is blanked in
// the plain bulletin too. Only the "@" that starts a code becomes a blank; the rest of the code
// stays visible as ordinary text.
TEST(BulletinLayout, HostileNamesAreShownByteForByteWithoutCodesInEveryBulletin) {
  using std::string_literals::operator""s;
  struct Case {
    std::string name;
    std::string shown;
  };
  // The s suffix on names with a NUL keeps the bytes from the NUL on, which a plain literal would
  // lose on conversion to a string.
  const std::vector<Case> cases = {
      // Control bytes.
      {"A\x1b[2JB\t\x7f\xe9\0\x01"s, "A [2JB  \xe9  "},
      {"BOB" + spaces(21) + "\0"s, "BOB" + spaces(22)},
      {"\x1b[2J\x1b[5mEvil\x1b[0m", " [2J [5mEvil [0m"},
      {"Bell\a\a\a", "Bell   "},
      {"Back\b\b\bspace", "Back   space"},
      {"Return\rOver\n", "Return Over "},
      {"Nul\0in\0"s, "Nul in "},
      {"Del\x7f\xe9\xff", "Del \xe9\xff"},
      {"Same\x01Shown", "Same Shown"},
      // @X codes and macros, the "@" after the name closing one that the name leaves open.
      {"@X8FBlink@X07", " X8FBlink X07"},
      {"@X00@CLS@Mallory", " X00 CLS Mallory"},
      {"Bob@Home", "Bob Home"},
      {"Eve@CLS", "Eve CLS"},
      {"@A@B@", " A B@"},
      {"@@X12", "@ X12"},
      {"@CLS@", " CLS@"},
      {"@x1f", " x1f"},
      {"@x1F rest", " x1F rest"},
      {"@Xab@xCD", " Xab xCD"},
      {"Ann@X1", "Ann X1"},
      {"a@b:c_9@z", "a b:c_9 z"},
      {"@ABCDEFGHIJKL@ 12", " ABCDEFGHIJKL@ 12"},
      {"Ann@ABCDEFGHIJKL", "Ann ABCDEFGHIJKL"},
      {"ABCDEFGHIJKLMNOPQRSTU@CLS", "ABCDEFGHIJKLMNOPQRSTU CLS"},
      {"ABCDEFGHIJKLMNOPQRSTUV@X1F@Z", "ABCDEFGHIJKLMNOPQRSTUV X1F Z"},
      // An "@" that starts no code, and bytes 128 to 255, are the caller's own.
      {"Bob@", "Bob@"},
      {"Joe @ Work", "Joe @ Work"},
      {"@ABCDEFGHIJKLM@ 13", "@ABCDEFGHIJKLM@ 13"},
      {"Ann@ABCDEFGHIJKLM", "Ann@ABCDEFGHIJKLM"},
      {"@my-name@", "@my-name@"},
      {"@XG1 Bob", "@XG1 Bob"},
      {"@X0 !", "@X0 !"},
      {"Ren\xe9@\xe9t\xe9@", "Ren\xe9@\xe9t\xe9@"},
      {"@CL\x01S@", "@CL S@"},
      {"@", "@"},
      {"@@", "@@"},
  };
  for (const bool atCodes : {false, true}) {
    const LayoutSettings layout = settings(23, atCodes, false);
    const ColourSet& colours = layout.colours;
    for (const Case& c : cases) {
      // Bytes are replaced one for one, so the shown name must be as long as the trimmed one; a
      // mismatch means a mistake in the table above.
      ASSERT_EQ(c.shown.size(), trimRight(c.name).size()) << c.shown;
      const std::string dotted = dots(28 - c.shown.size());
      // As the scan stores it, padded to the field's 25 bytes, and as it is.
      const std::vector<std::string> fields = {std::string(stored(c.name).name.view()), c.name};
      for (const std::string& field : fields) {
        SCOPED_TRACE(::testing::Message()
                     << (atCodes ? "@X codes, " : "ANSI, ") << ::testing::PrintToString(field));
        const Output out = layOut({{field, 1}}, layout);
        ASSERT_EQ(out.plain.size(), 23u);
        EXPECT_EQ(out.plain[4], c.shown + dotted + "   1" + spaces(8));
        EXPECT_EQ(out.colour[4], colours.normal + c.shown + colours.accent + dotted +
                                     colours.normal + "   1" + spaces(8));
      }
    }
  }
}

// An entry as the bulletins show it, piece by piece: the trimmed name with control bytes and
// every "@" that starts a code in the name followed by "@" as blanks, dots to 28 columns, the
// count right-aligned in four. What the layout, however it builds its lines, must write.
std::string plainEntry(const TallyEntry& entry) {
  const std::string stored(trimRight(entry.name));
  // In the @X bulletin the accent code follows the name directly, and its "@" could close a macro
  // the name leaves open, as in "Eve@CLS". Searching with one "@" appended covers that; the loop
  // below ends at the name's own length, so the added byte is not shown.
  const std::string searched = stored + "@";
  std::string name = stored;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(stored[i]);
    // Looks at the stored bytes rather than the partly blanked name, so blanking one "@" does not
    // change whether a later or earlier one counts as the start of a code.
    if (byte < 32 || byte == 127 || (byte == '@' && startsCode(searched, i))) name[i] = ' ';
  }
  const std::string number = numberText(entry.count);
  // The name may have at most 28 bytes, since 28 - name.size() is unsigned and would wrap round
  // for a longer one.
  return name + dots(28 - name.size()) + spaces(number.size() < 4 ? 4 - number.size() : 0) + number;
}

// Cuts the plain entry at the end of the name and at column 28 and puts a colour code before each
// of the three pieces. "ANN" with count 5 becomes normal + "ANN", accent + 25 dots, normal + "
// 5".
std::string colourEntry(const TallyEntry& entry, const ColourSet& colours) {
  const std::string plain = plainEntry(entry);
  const std::size_t nameLength = trimRight(entry.name).size();
  return colours.normal + plain.substr(0, nameLength) + colours.accent +
         plain.substr(nameLength, 28 - nameLength) + colours.normal + plain.substr(28);
}

TEST(BulletinLayout, EveryEntryIsItsPiecesWhateverItsNameAndCount) {
  // The fixed seed gives the same table on each run, so a failing index k can be looked up again.
  std::mt19937 random(11);
  // Every byte at the edges of the control range, and a few between.
  const std::string bytes =
      std::string("aZ .\x1b\x7f\x80\xe9\t\x1f!~\x9f\xa0\xff\x01", 16) + std::string(1, '\0');
  TallyTable table;
  for (int i = 0; i < 400; ++i) {
    std::string name(25, ' ');
    // Anything from 0 to 25 bytes, so wholly blank names occur as well.
    const std::size_t filled = random() % 26;
    for (std::size_t k = 0; k < filled; ++k) name[k] = bytes[random() % bytes.size()];
    const std::int64_t counts[] = {
        1, 9, 10, 99, 100, 999, 1000, 12345, 1000000, -5, static_cast<std::int64_t>(random())};
    table.push_back({name, counts[random() % std::size(counts)]});
  }
  // Names thick with the bytes of the board's codes, so that codes begin, end, overlap and
  // fall one byte short everywhere.
  const std::string codeBytes = "@@@Xx0fG:_ a\x01\xe9";
  for (int i = 0; i < 400; ++i) {
    std::string name(25, ' ');
    const std::size_t filled = random() % 26;
    for (std::size_t k = 0; k < filled; ++k) name[k] = codeBytes[random() % codeBytes.size()];
    table.push_back({name, 2});
  }
  // One byte at or beside the edges of the control range, or an "@", in every place of a name
  // of each length, among bytes that are shown as they are: an "@" before up to twelve
  // letters to the end starts a macro closed by the "@" after the name, one before more does
  // not.
  for (const char edge : {'\0', '\x1f', ' ', '\x7e', '\x7f', '\x80', '\xff', '@'}) {
    // Lengths 1 to 25 with each place in them make 325 names for an edge byte, 2600 for the eight.
    // A blank in the last place is trimmed off, which leaves a name one byte shorter.
    for (std::size_t length = 1; length <= 25; ++length) {
      for (std::size_t place = 0; place < length; ++place) {
        std::string name(25, ' ');
        for (std::size_t k = 0; k < length; ++k) name[k] = static_cast<char>('A' + k % 26);
        name[place] = edge;
        table.push_back({name, 7});
      }
    }
  }
  table.push_back({std::string(28, 'L'), 3});  // Longer than 25 bytes: no dots.
  table.push_back({"", 4});
  // Bytes of 127 are shown as blanks but are not trimmed, so this name keeps its 25 columns and
  // gets 3 dots.
  table.push_back({std::string(25, '\x7f'), 5});
  table.push_back({"Ann", INT64_MIN});
  for (const bool atCodes : {false, true}) {
    const LayoutSettings layout = settings(10'000, atCodes);
    const Output out = layOut(table, layout);
    ASSERT_EQ(out.plain.size(), 10'000u);
    for (std::size_t k = 0; k < table.size(); ++k) {
      const std::size_t line = 4 + k / 2;
      const std::string& plain = out.plain[line];
      const std::string& colour = out.colour[line];
      const std::string plainExpected = plainEntry(table[k]);
      const std::string colourExpected = colourEntry(table[k], layout.colours);
      if (k % 2 == 0) {
        // The first entry of a line is compared from the front, including the gap. The second is
        // compared from the back, because a wide count in the first one moves its start.
        EXPECT_EQ(plain.substr(0, plainExpected.size() + 8), plainExpected + spaces(8)) << k;
        EXPECT_EQ(colour.substr(0, colourExpected.size() + 8), colourExpected + spaces(8)) << k;
      } else {
        EXPECT_TRUE(plain.ends_with(spaces(8) + plainExpected)) << k;
        EXPECT_TRUE(colour.ends_with(spaces(8) + colourExpected)) << k;
      }
    }
  }
}

// 28 bytes still fit with no dots, 29 do not. The failure must come up with either bulletin
// enabled alone. With both off no entry is put together, so the same name passes.
TEST(BulletinLayout, ANameLongerThanItsDotsFails) {
  for (const bool plain : {false, true}) {
    LayoutSettings layout = settings(23);
    layout.plainEnabled = plain;
    layout.colourEnabled = !plain;
    expectFailure([&] { layOut({{std::string(29, 'N'), 1}}, layout); }, "Illegal function call");
  }
  LayoutSettings neither = settings(23);
  neither.plainEnabled = false;
  neither.colourEnabled = false;
  EXPECT_TRUE(layOut({{std::string(29, 'N'), 1}}, neither).order.empty());
}

TEST(BulletinLayout, PlainAndColourLinesInterleave) {
  // Per header four plain then four colour lines; every entry and filler line plain, then its
  // colour twin.
  EXPECT_EQ(layOut(callers(3), settings(8)).order, "PPPPCCCCPCPCPCPC");
  // With 5 names on pages of 5 lines, each page has room for one entry line. After the first line
  // three names are left, so the header comes again; after the second only one is left, and it
  // follows without a header.
  EXPECT_EQ(layOut(callers(5), settings(5)).order, "PPPPCCCCPCPPPPCCCCPCPC");
}

TEST(BulletinLayout, ADisabledBulletinGetsNothingAndTheOtherIsUnchanged) {
  const Output both = layOut(callers(40), settings(23));

  LayoutSettings plainOnly = settings(23);
  plainOnly.colourEnabled = false;
  const Output plain = layOut(callers(40), plainOnly);
  EXPECT_EQ(plain.plain, both.plain);
  EXPECT_TRUE(plain.colour.empty());

  LayoutSettings colourOnly = settings(23);
  colourOnly.plainEnabled = false;
  const Output colour = layOut(callers(40), colourOnly);
  EXPECT_EQ(colour.colour, both.colour);
  EXPECT_TRUE(colour.plain.empty());

  LayoutSettings neither = settings(23);
  neither.plainEnabled = false;
  neither.colourEnabled = false;
  const Output none = layOut(callers(40), neither);
  EXPECT_TRUE(none.order.empty());
  // Progress does not depend on the bulletins: the hook is shown all 40 entries even when no line
  // is written.
  EXPECT_EQ(none.entries.size(), 40u);
}

TEST(BulletinLayout, HookSeesEachEntryBeforeItIsPlaced) {
  RecordingSink sink;
  RecordingHook hook(sink);
  writeBulletins(callers(3), settings(23), sink, hook);
  EXPECT_EQ(hook.entries, (std::vector<std::int64_t>{1, 2, 3}));
  // Entry 1 comes before the header, entry 3 before the line holding entries 1 and 2.
  EXPECT_EQ(hook.linesBefore, (std::vector<std::size_t>{0, 8, 8}));
}

// Not even a header is written, and the hook is shown no entry number.
TEST(BulletinLayout, EmptyTallyWritesNothing) {
  const Output out = layOut({}, settings(23));
  EXPECT_TRUE(out.order.empty());
  EXPECT_TRUE(out.entries.empty());
}

TEST(BulletinLayout, TallyBeyondSixteenBitsIsLaidOutInFull) {
  const int names = 33000;
  const Output out = layOut(callers(names), settings(23));
  ASSERT_EQ(out.entries.size(), static_cast<std::size_t>(names));
  EXPECT_EQ(out.entries.front(), 1);
  EXPECT_EQ(out.entries.back(), names);
  // 16500 lines of entries, 19 to a page: 868 full pages and 8 lines on the last one.
  EXPECT_EQ(out.plain.size(), 869u * 23u);
  EXPECT_EQ(headersIn(out.plain), 869u);
  // The last page has 4 header lines, 8 entry lines and 11 fillers, so the last entry line is the
  // twelfth from the end. The counts follow from callers: 32999 % 7 + 1 is 2, and the next is 3.
  EXPECT_EQ(out.plain[out.plain.size() - 12],
            "CALLER 032999" + dots(15) + "   2" + spaces(8) + "CALLER 033000" + dots(15) + "   3");
  EXPECT_EQ(out.plain.back(), " ");
}

}  // namespace
}  // namespace corvwait
