/*
 * Checks how the bytes of a configuration file become line slots, and how those slots become
 * settings. The reading tests put bytes into a fake platform and read them back, so line ends,
 * dropped bytes, limits and failures are seen from outside. The interpreting tests need no file:
 * slotsOf fills the slots by hand and interpretConfiguration turns them into a Configuration. Both
 * halves rely on slot 0 being the file's first line.
 */
#include "run/configuration.h"

#include <gtest/gtest.h>

#include "support/expect_failure.h"
#include "support/fake_platform.h"

namespace corvwait {
namespace {

ConfigurationSlots read(const std::string& bytes) {
  FakePlatform platform;
  platform.putFile("CORVWAIT.CFG", bytes);
  return readConfiguration(platform, "CORVWAIT.CFG");
}

// count must not exceed the number of slots, as the end iterator is not checked. The cast gives
// iterator arithmetic its signed offset.
std::vector<std::string> firstLines(const ConfigurationSlots& slots, std::size_t count) {
  return std::vector<std::string>(slots.begin(), slots.begin() + static_cast<long>(count));
}

TEST(ReadConfiguration, ByteRules) {
  struct Case {
    const char* why;
    std::string bytes;
    std::vector<std::string> lines;  // the first lines; every later slot must be empty
  };
  // The case with NUL bytes passes an explicit length, because a string built from a bare literal
  // stops at the first NUL. Its 11 bytes are M, NUL, a, NUL, i, n, CR, LF, NUL, CR, LF.
  const std::vector<Case> cases = {
      {"empty file", "", {""}},
      {"CR LF ends a line", "Main\r\nx\r\n", {"Main", "x", ""}},
      {"lone CR ends a line", "a\rb\rc", {"a", "b", "c", ""}},
      {"two CRs give a line and an empty line", "a\r\r\nb", {"a", "", "b"}},
      {"line feeds are ordinary bytes", "a\nb\nc\n", {"a\nb\nc\n", ""}},
      {"CR after LF does not end the line", "a\n\r\nb\rc", {"a\n\r\nb", "c", ""}},
      {"CR after a run of LFs neither", "a\n\n\rb\r", {"a\n\n\rb", ""}},
      {"only one LF goes with a CR", "a\r\n\nb", {"a", "\nb", ""}},
      {"NUL bytes are dropped", std::string("M\0a\0in\r\n\0\r\n", 11), {"Main", "", ""}},
      {"Ctrl-Z ends the file", "a\r\nb\x1a\r\nc\r\n", {"a", "b", ""}},
      {"Ctrl-Z after the last line end adds no line", "a\r\n\x1a", {"a", ""}},
      {"Ctrl-Z mid line 3", "1\r\n2\r\nth\x1aree\r\n4", {"1", "2", "th", ""}},
      {"blanks are kept", "  Main  \r\n", {"  Main  ", ""}},
      {"other bytes are kept", "\x1b[\xFF\t\r\n", {"\x1b[\xFF\t", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const ConfigurationSlots slots = read(c.bytes);
    EXPECT_EQ(firstLines(slots, c.lines.size()), c.lines);
    for (std::size_t i = c.lines.size(); i < slots.size(); ++i) EXPECT_EQ(slots[i], "");
  }
}

TEST(ReadConfiguration, AByteOrderMarkAtTheStartIsSkippedAndBareLineFeedsAreNoted) {
  struct Case {
    const char* why;
    std::string bytes;
    std::string boardName;
    bool byteOrderMark;
    bool bareLineFeeds;
  };
  const std::vector<Case> cases = {
      {"a mark before CR LF lines", "\xEF\xBB\xBFMain\r\nx\r\n", "Main", true, false},
      {"a mark alone", "\xEF\xBB\xBF", "", true, false},
      {"half a mark is kept", "\xEF\xBBMain\r\n", "\xEF\xBBMain", false, false},
      {"a mark after the first byte is kept", " \xEF\xBB\xBF\r\n", " \xEF\xBB\xBF", false, false},
      {"a second mark is kept", "\xEF\xBB\xBF\xEF\xBB\xBFM\r\n", "\xEF\xBB\xBFM", true, false},
      {"a NUL before it makes it no mark", std::string("\0\xEF\xBB\xBFM\r\n", 7), "\xEF\xBB\xBFM",
       false, false},
      {"LF line ends", "Main\nx\n", "Main\nx\n", false, true},
      {"a mark and LF line ends", "\xEF\xBB\xBFMain\n", "Main\n", true, true},
      {"one bare LF among CR LF lines", "Main\r\n\nx\r\n", "Main", false, true},
      {"a NUL between CR and LF keeps the pair", std::string("Main\r\0\nx\r\n", 10), "Main", false,
       false},
      {"a bare LF past Ctrl-Z is not read", "Main\r\n\x1a\n", "Main", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    FakePlatform platform;
    platform.putFile("CORVWAIT.CFG", c.bytes);
    // The flags come beside the text and do not change it: a bare line feed is noted yet stays in
    // its line, so Main, LF, x, LF is one slot with bareLineFeeds set.
    const ConfigurationFile file = readConfigurationFile(platform, "CORVWAIT.CFG");
    EXPECT_EQ(file.slots[0], c.boardName);
    EXPECT_EQ(file.byteOrderMark, c.byteOrderMark);
    EXPECT_EQ(file.bareLineFeeds, c.bareLineFeeds);
  }
}

TEST(ReadConfiguration, LinesPastTheFiftiethAreIgnored) {
  std::string bytes;
  for (int i = 1; i <= 60; ++i) bytes += std::to_string(i) + "\r\n";
  bytes += std::string(40000, 'x');  // Never read: no "Illegal function call" from it.
  const ConfigurationSlots slots = read(bytes);
  EXPECT_EQ(slots[0], "1");
  EXPECT_EQ(slots[49], "50");
}

// A line may hold 32767 bytes and fails at 32768. Neither long line here has a line end, so the
// limit also holds for a line that the end of the file closes.
TEST(ReadConfiguration, ALineLongerThanTheTextLimitFails) {
  expectFailure([] { read("Main\r\n" + std::string(32768, 'x')); }, "Illegal function call");
  EXPECT_EQ(read(std::string(32767, 'x'))[0].size(), 32767u);
}

TEST(ReadConfiguration, LineEndSplitByTheReadingBlock) {
  // The carriage return is the last byte of the first 64 KiB block, its line feed the first
  // of the next: still one line end.
  const std::string line(30000, 'a');
  // Each of these lines takes 30000 + 2 bytes, 60004 in all. One line filling the whole block
  // would break the 32767 limit, so the filler is spread over three.
  std::string bytes = line + "\r\n" + line + "\r\n";
  // 65536 - 1 - 60004 gives 5531 bytes of b, which puts the CR at offset 65535 and the LF at
  // 65536.
  bytes += std::string(64 * 1024 - 1 - bytes.size(), 'b') + "\r\nnext\r\n";
  const ConfigurationSlots slots = read(bytes);
  EXPECT_EQ(slots[2], std::string(64 * 1024 - 1 - 60004, 'b'));
  // A reader that forgot the CR at the block's edge would keep the LF as an ordinary first byte of
  // this line.
  EXPECT_EQ(slots[3], "next");
  EXPECT_EQ(slots[4], "");
}

TEST(ReadConfiguration, OpenFailures) {
  FakePlatform platform;
  expectFailure([&] { readConfiguration(platform, "GONE.CFG"); }, "File not found");
  expectFailure([&] { readConfiguration(platform, "NOWHERE/GONE.CFG"); }, "Path not found");
  expectFailure([&] { readConfiguration(platform, "*.CFG"); }, "Bad file name");
  platform.putFile("LOCKED.CFG", "x");
  platform.refuseAccess("LOCKED.CFG", Access::kRead, "Permission denied");
  expectFailure([&] { readConfiguration(platform, "LOCKED.CFG"); }, "Permission denied");
  platform.putFile("BROKEN.CFG", "x");
  // Here the file opens and the read fails, so the count of open files at the end also covers
  // closing on the way out of a failure.
  platform.failCall(FakeCall::kRead, "BROKEN.CFG", "Device I/O error");
  expectFailure([&] { readConfiguration(platform, "BROKEN.CFG"); }, "Device I/O error");
  EXPECT_EQ(platform.openFiles(), 0);
}

// lines must fit the slots, as the index is not checked. Slots beyond the given lines stay empty,
// as after reading a short file.
ConfigurationSlots slotsOf(std::vector<std::string> lines) {
  ConfigurationSlots slots;
  for (std::size_t i = 0; i < lines.size(); ++i) slots[i] = lines[i];
  return slots;
}

TEST(InterpretConfiguration, SixLineFile) {
  const Configuration c = interpretConfiguration(slotsOf({"Main", "", "", "", "blt.txt", "none"}));
  EXPECT_EQ(c.boardName, "Main");
  EXPECT_EQ(c.plainBulletinPath, "BLT.TXT");
  EXPECT_TRUE(c.plainEnabled);
  EXPECT_FALSE(c.colourEnabled);
  EXPECT_EQ(c.pageLength, 23);
  EXPECT_EQ(c.nameSelector, NameSelector::kLogonName);
  EXPECT_TRUE(c.clearScreen);
  EXPECT_FALSE(c.useAtCodes);
}

TEST(InterpretConfiguration, ExactComparisons) {
  // line counts from 1 as in the file, hence the subtraction. Both bulletins are named in the base
  // lines, so replacing one line leaves the rest usable.
  const auto with = [](int line, std::string text) {
    std::vector<std::string> lines = {" Main ", "", "", "", "P", "C", "", "", "", ""};
    lines[static_cast<std::size_t>(line - 1)] = std::move(text);
    return interpretConfiguration(slotsOf(lines));
  };
  EXPECT_EQ(with(1, " Main ").boardName, " Main ");
  EXPECT_TRUE(with(5, "NONE ").plainEnabled);
  EXPECT_FALSE(with(5, "nOnE").plainEnabled);
  EXPECT_EQ(with(5, " blt ").plainBulletinPath, " BLT ");
  EXPECT_TRUE(with(5, "").plainEnabled);  // Enabled with an empty path; opening it fails later.
  EXPECT_EQ(with(9, "2").nameSelector, NameSelector::kAltName);
  EXPECT_EQ(with(9, "2 ").nameSelector, NameSelector::kLogonName);
  EXPECT_EQ(with(9, " 1").nameSelector, NameSelector::kLogonName);
  EXPECT_FALSE(with(10, "n").clearScreen);
  EXPECT_TRUE(with(10, "N ").clearScreen);
  EXPECT_TRUE(with(7, "y").useAtCodes);
  EXPECT_FALSE(with(7, "yes").useAtCodes);
}

TEST(InterpretConfiguration, PageLength) {
  struct Case {
    const char* line;
    int pageLength;
  };
  // Rounding comes before the range check and sends halves to the even number: 12.5 gives 12 and
  // 13.5 gives 14, while 25.5 becomes 26, beyond the range 1 to 25, and falls back to 23. A blank
  // inside a number is skipped, as 1 5 shows by giving 15.
  for (const Case& c : std::vector<Case>{{"12.5", 12},
                                         {"13.5", 14},
                                         {"24.5", 24},
                                         {"25.5", 23},
                                         {"0", 23},
                                         {"26", 23},
                                         {"25", 25},
                                         {"1", 1},
                                         {"0.4", 23},
                                         {"-5", 23},
                                         {"lines", 23},
                                         {"2 3", 23},
                                         {"1 5", 15},
                                         {"", 23}}) {
    const Configuration configuration =
        interpretConfiguration(slotsOf({"B", "", "", "", "P", "C", "", c.line}));
    EXPECT_EQ(configuration.pageLength, c.pageLength) << c.line;
  }
  // Numbers this large are not treated like 26: they fail instead of falling back to 23.
  for (const char* line : {"40000", "1E9"}) {
    expectFailure(
        [&] {
          interpretConfiguration(slotsOf({"B", "", "", "", "P", "C", "", line}));
        },
        "Overflow");
  }
}

TEST(InterpretConfiguration, NoBulletinIsRefusedBeforeLineEightIsRead) {
  const Configuration c =
      interpretConfiguration(slotsOf({"B", "", "", "", "none", "NONE", "y", "40000"}));
  EXPECT_FALSE(c.anyBulletinEnabled());
}

}  // namespace
}  // namespace corvwait
