// Callers' names that try to reach other callers' terminals: escape sequences, bells,
// backspaces, carriage returns, NUL bytes, @X colour codes, @-macros and every other byte
// value. In the bulletins each control byte (below 32, and 127) of a name is a blank, and so
// is each "@" that starts one of the board's codes (an @X code, or a macro that the colour code
// after the name may close), one for one, so the columns stay where the name's length puts
// them; every other byte, any other "@" included, stays as it is. Matching and ordering go by
// the stored bytes. The screen never shows a name at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "support/board_codes.h"
#include "support/child_process.h"
#include "support/message_base_builder.h"
#include "support/scratch.h"

namespace corvwait::testing {
namespace {

const std::string kNormal = "\x1b[1;37;40m";
const std::string kAccent = "\x1b[1;31;40m";
const std::string kTitle = "\x1b[1;37;44m";

/// A caller of the test: its logon name and that name as the bulletins show it.
struct Caller {
  std::string name;
  std::string shown;
};

/// Hostile callers, and between them every byte value 1 to 255 (a name starts with a letter,
/// so that its first five bytes are never all blank).
std::vector<Caller> callers() {
  std::vector<Caller> list = {
      {"\x1b[2J\x1b[5mEvil\x1b[0m", " [2J [5mEvil [0m"},
      {"Bell\a\a\a", "Bell   "},
      {"Back\b\b\bspace", "Back   space"},
      {"Return\rOver\n", "Return Over "},
      {std::string("Nul\0in\0", 8), "Nul in  "},
      {"Del\x7f\xe9\xff", "Del \xe9\xff"},
      {"Same\x01Shown", "Same Shown"},
      {"Same Shown", "Same Shown"},
      {"@X8FBlink@X07", " X8FBlink X07"},
      {"@X00@CLS@Mallory", " X00 CLS Mallory"},
      {"Bob@Home", "Bob Home"},
      {"Eve@CLS", "Eve CLS"},
      {"Eve CLS", "Eve CLS"},
      {"@A@B@", " A B@"},
      {"@@X12", "@ X12"},
      {"@CLS@", " CLS@"},
      {"@x1f", " x1f"},
      {"Bob@", "Bob@"},
      {"Joe @ Work", "Joe @ Work"},
      // "!" sorts before "@" and after the blank that the bulletins show in its place.
      {"Ann!Bo", "Ann!Bo"},
      {"Ann@Bo", "Ann Bo"},
  };
  for (int first = 1; first < 256; first += 24) {
    std::string name = "Z";
    for (int byte = first; byte < std::min(first + 24, 256); ++byte) {
      name.push_back(static_cast<char>(byte));
    }
    // The one "@" among them, in "?@ABCDEFGH" at the end of a name, starts a macro that the
    // "@" after the name closes.
    std::string shown = name;
    for (char& c : shown) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 32 || byte == 127 || byte == '@') c = ' ';
    }
    list.push_back({name, shown});
  }
  return list;
}

void putBoard(const ScratchFolder& scratch, bool atCodes = false) {
  std::vector<IndexEntry> index;
  for (const Caller& caller : callers()) index.push_back({.logonName = caller.name});
  scratch.write("CORV.INX", indexBytes(index));
  scratch.write("CORV.DAT", messageBytes({{.board = "MAIN"}}));
  // Line 10 "N": no clear-screen code, so the plain bulletin has no escape byte of its own.
  scratch.write("CORVWAIT.CFG", configurationBytes({"Main", "", "", "", "PLAIN.TXT", "COLOUR.TXT",
                                                    atCodes ? "Y" : "", "23", "1", "N"}));
}

/// The codes of text other than the colour set's own, read as the board reads a bulletin: one
/// of its own codes is taken whole, and any other "@" that starts a code is stray.
std::vector<std::string> strayCodes(const std::string& text, const std::vector<std::string>& own) {
  std::vector<std::string> stray;
  for (auto at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
    const auto isOwn = [&](const std::string& code) {
      return text.compare(at, code.size(), code) == 0;
    };
    if (std::any_of(own.begin(), own.end(), isOwn)) {
      at += 3;
    } else if (startsCode(text, at)) {
      stray.push_back(text.substr(at, 16));
    }
  }
  return stray;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

/// The control bytes of text other than line ends, with the allowed sequences taken out.
std::string strayControls(std::string text, const std::vector<std::string>& allowed) {
  for (const std::string& sequence : allowed) {
    for (auto at = text.find(sequence); at != std::string::npos; at = text.find(sequence)) {
      text.erase(at, sequence.size());
    }
  }
  std::string stray;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\r\n") == 0) {
      ++i;
      continue;
    }
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 32 || byte == 127) stray.push_back(text[i]);
  }
  return stray;
}

TEST(HostileNames, ReachTheBulletinsOnlyAsBlanksInPlaceOfControlBytesAndCodes) {
  for (const bool atCodes : {false, true}) {
    SCOPED_TRACE(atCodes ? "@X codes" : "ANSI");
    ScratchFolder scratch;
    putBoard(scratch, atCodes);
    const ChildResult result =
        CorvwaitChild({.folder = scratch.path(), .arguments = {"corvwait.cfg"}}).finish();
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    const std::string plain = scratch.read("PLAIN.TXT");
    const std::string colour = scratch.read("COLOUR.TXT");
    const std::string normal = atCodes ? "@X0F" : kNormal;
    const std::string accent = atCodes ? "@X0C" : kAccent;

    for (const Caller& caller : callers()) {
      SCOPED_TRACE(::testing::PrintToString(caller.name));
      const std::string dots(28 - caller.shown.size(), '.');
      EXPECT_NE(plain.find(caller.shown + dots + "   1"), std::string::npos);
      EXPECT_NE(colour.find(normal + caller.shown + accent + dots + normal + "   1"),
                std::string::npos);
    }
    EXPECT_EQ(strayControls(plain, {}), "");
    EXPECT_EQ(strayControls(colour, atCodes ? std::vector<std::string>{}
                                            : std::vector<std::string>{kNormal, kAccent, kTitle}),
              "");
    EXPECT_EQ(strayCodes(plain, {}), std::vector<std::string>{});
    EXPECT_EQ(strayCodes(colour, atCodes ? std::vector<std::string>{"@X0F", "@X0C", "@X1F"}
                                         : std::vector<std::string>{}),
              std::vector<std::string>{});

    // A control byte or a code and a blank are still different names: two entries that look
    // the same. And the order is that of the stored bytes.
    EXPECT_EQ(occurrences(plain, "Same Shown"), 2u);
    EXPECT_EQ(occurrences(plain, "Eve CLS"), 2u);
    EXPECT_LT(plain.find("Ann!Bo"), plain.find("Ann Bo"));
  }
}

TEST(HostileNames, TheScreenNeverShowsAName) {
  for (const ChildConsole console : {ChildConsole::kPipe, ChildConsole::kTerminal}) {
    SCOPED_TRACE(console == ChildConsole::kPipe ? "redirected" : "terminal");
    ScratchFolder scratch;
    putBoard(scratch);
    const ChildResult result =
        CorvwaitChild({.folder = scratch.path(), .arguments = {"corvwait.cfg"}, .console = console})
            .finish();
    ASSERT_EQ(result.exitStatus, 0);
    for (const char* part : {"Evil", "Bell", "Back", "Return", "Nul", "Blink", "Del", "Same"}) {
      EXPECT_EQ(result.output.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(result.output.find("\x1b[5m"), std::string::npos);
    EXPECT_EQ(result.output.find('\b'), std::string::npos);
  }
}

}  // namespace
}  // namespace corvwait::testing
