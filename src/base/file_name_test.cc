/*
 * Checks which paths checkFileName accepts and which message each refused path gets. Accepted
 * names include high bytes, blanks, both separators and a drive's colon.
 */
#include "base/file_name.h"

#include <gtest/gtest.h>

#include "support/expect_failure.h"

namespace corvwait {
namespace {

TEST(FileName, AcceptsOrdinaryPaths) {
  for (const char* path :
       {"BLT.TXT", "OUT/BLT.TXT", "..\\BBS\\BLT.ANS", "/VAR/BBS/B-1_X.TXT", "NAME WITH BLANK ",
        "\xE9T\xE9.TXT", "A", "C:BLT.TXT", "c:\\BBS\\BLT.TXT"}) {
    EXPECT_NO_THROW(checkFileName(path)) << path;
  }
}

TEST(FileName, RefusesWhatNamesMayNotHold) {
  struct Case {
    std::string path;
    const char* message;
  };
  // The NUL case gives its length: built from the bare literal, the string would end at "BL", an
  // acceptable name. The device cases in lower and mixed case rely on the path being uppercased
  // before the prefix test.
  const std::vector<Case> cases = {
      {"", "Bad file name or number"},
      {"*.TXT", "Bad file name"},
      {"BLT?.TXT", "Bad file name"},
      {"BL\tT.TXT", "Bad file name"},
      {std::string("BL\0T", 4), "Bad file name"},
      {"\"Q\"", "Bad file name"},
      {"A+B", "Bad file name"},
      {"A,B", "Bad file name"},
      {"A;B", "Bad file name"},
      {"A<B", "Bad file name"},
      {"A=B", "Bad file name"},
      {"A>B", "Bad file name"},
      {"[A]", "Bad file name"},
      {"A|B", "Bad file name"},
      {"AB:C", "Bad file name"},
      {"1:X", "Bad file name"},
      {"COM1:", "Illegal function call"},
      {"lpt3:anything", "Illegal function call"},
      {"Pipe:", "Illegal function call"},
      {"KYBD:", "Illegal function call"},
  };
  for (const Case& c : cases) {
    // Adds the path to a failure reported from inside the helper.
    SCOPED_TRACE(c.path);
    expectFailure([&] { checkFileName(c.path); }, c.message);
  }
  // A device name needs its colon.
  EXPECT_NO_THROW(checkFileName("COM1"));
}

}  // namespace
}  // namespace corvwait
