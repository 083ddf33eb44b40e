// Callers' names that try to reach other callers' terminals: escape sequences, bells,
// backspaces, carriage returns, NUL bytes, @X colour codes and every other byte value. In the
// bulletins each control byte (below 32, and 127) of a name is a blank, one for one, so the
// columns stay where the name's length puts them; every other byte, @X text included, stays
// as it is. The screen never shows a name at all.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/child_process.h"
#include "support/message_base_builder.h"
#include "support/scratch.h"

namespace corvwait::testing {
namespace {

const std::string kNormal = "\x1b[1;37;40m";
const std::string kAccent = "\x1b[1;31;40m";
const std::string kTitle = "\x1b[1;37;44m";

/// The names of the test: hostile ones, and between them every byte value 1 to 255 (a name
/// starts with a letter, so that its first five bytes are never all blank).
std::vector<std::string> hostileNames() {
  std::vector<std::string> names = {
      "\x1b[2J\x1b[5mEvil\x1b[0m",
      "Bell\a\a\a",
      "Back\b\b\bspace",
      "Return\rOver\n",
      std::string("Nul\0in\0", 8),
      "@X8FBlink@X07",
      "Del\x7f\xe9\xff",
      "Same\x01Shown",
      "Same Shown",
  };
  for (int first = 1; first < 256; first += 24) {
    std::string name = "Z";
    for (int byte = first; byte < std::min(first + 24, 256); ++byte) {
      name.push_back(static_cast<char>(byte));
    }
    names.push_back(name);
  }
  return names;
}

/// The name as the bulletins show it.
std::string shown(std::string name) {
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (char& c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) c = ' ';
  }
  return name;
}

void putBoard(const ScratchFolder& scratch) {
  std::vector<IndexEntry> index;
  for (const std::string& name : hostileNames()) index.push_back({.logonName = name});
  scratch.write("CORV.INX", indexBytes(index));
  scratch.write("CORV.DAT", messageBytes({{.board = "MAIN"}}));
  // Line 10 "N": no clear-screen code, so the plain bulletin has no escape byte of its own.
  scratch.write("CORVWAIT.CFG", configurationBytes({"Main", "", "", "", "PLAIN.TXT", "COLOUR.TXT",
                                                    "", "23", "1", "N"}));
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

TEST(HostileNames, ReachTheBulletinsOnlyAsBlanksInPlaceOfControlBytes) {
  ScratchFolder scratch;
  putBoard(scratch);
  const ChildResult result =
      CorvwaitChild({.folder = scratch.path(), .arguments = {"corvwait.cfg"}}).finish();
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  const std::string plain = scratch.read("PLAIN.TXT");
  const std::string colour = scratch.read("COLOUR.TXT");

  for (const std::string& name : hostileNames()) {
    SCOPED_TRACE(::testing::PrintToString(name));
    const std::string text = shown(name);
    const std::string dots(28 - text.size(), '.');
    EXPECT_NE(plain.find(text + dots + "   1"), std::string::npos);
    EXPECT_NE(colour.find(kNormal + text + kAccent + dots + kNormal + "   1"), std::string::npos);
  }
  EXPECT_EQ(strayControls(plain, {}), "");
  EXPECT_EQ(strayControls(colour, {kNormal, kAccent, kTitle}), "");
  EXPECT_NE(plain.find("@X8FBlink@X07"), std::string::npos) << "@X text is the caller's own";

  // A control byte and a blank are still different names: two entries that look the same.
  std::size_t same = 0;
  for (auto at = plain.find("Same Shown"); at != std::string::npos;
       at = plain.find("Same Shown", at + 1)) {
    ++same;
  }
  EXPECT_EQ(same, 2u);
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
