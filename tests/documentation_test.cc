// The documentation against the program: every configuration shown in the manual page, the
// README and the configuration guide is read by corvwait's own reader and gives what the text
// says; every command line marked as an example runs; the manual page explains every step
// that a failure report can name.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run/configuration.h"
#include "support/fake_platform.h"
#include "support/scratch.h"

namespace corvwait::testing {
namespace {

// CORVWAIT_SOURCE_DIR comes from the build. A name that cannot be opened gives the empty string
// and no error here, so it is the callers' checks on what they found that must notice.
std::string sourceFile(const std::string& name) {
  std::ifstream in(std::string(CORVWAIT_SOURCE_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Line feeds are dropped and empty lines kept: "a", an empty line and "b" give three elements. A
// line feed at the very end adds no further element.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

/// A block of a document that a marker comment announces, with what the marker says of it.
struct MarkedBlock {
  std::string document;
  std::size_t line = 0;                       // Where the marker is, from 1.
  std::map<std::string, std::string> claims;  // key=value pairs of the marker.
  std::vector<std::string> lines;             // The block's lines as the reader sees them.
};

/// The roff escapes that the manual page's examples use, turned into the bytes they show.
std::string unescapeRoff(std::string line) {
  const std::vector<std::pair<std::string, std::string>> escapes = {
      {"\\-", "-"}, {"\\e", "\\"}, {"\\(aq", "'"}, {"\\(dq", "\""}};
  for (const auto& [from, to] : escapes) {
    // The search goes on one byte after each replacement, so the byte just put in is not looked at
    // again for the same escape. Two escaped hyphens before "check" become "--check".
    for (auto at = line.find(from); at != std::string::npos; at = line.find(from, at + 1)) {
      line.replace(at, from.size(), to);
    }
  }
  return line;
}

/// The blocks after each marker `kind` ("configuration" or "run-example"): in Markdown an
/// HTML comment before an indented block, in the manual page a comment before .EX.
std::vector<MarkedBlock> markedBlocks(const std::string& document, const std::string& kind) {
  const bool roff = document.ends_with(".1");
  const std::vector<std::string> lines = linesOf(sourceFile(document));
  // The pattern has to match the whole line, so a marker stands alone on its line. The part after
  // the colon is optional; without it the second group is empty and the block has no claims.
  const std::regex marker(roff ? "^\\.\\\\\" " + kind + "(: (.*))?$"
                               : "^<!-- " + kind + "(: (.*))? -->$");
  std::vector<MarkedBlock> blocks;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch found;
    if (!std::regex_match(lines[i], found, marker)) continue;
    MarkedBlock block{document, i + 1, {}, {}};
    std::istringstream claims(found[2].str());
    for (std::string claim; std::getline(claims, claim, ';');) {
      const auto equals = claim.find('=');
      const auto start = claim.find_first_not_of(' ');
      // A piece without an equals sign is passed over, which also covers an empty piece after a
      // last semicolon.
      if (equals == std::string::npos) continue;
      // Blanks before the key are dropped, while the value is kept to its last byte. For "
      // page=23" the key starts at 1 and the sign is at 5, which gives "page" and "23".
      block.claims[claim.substr(start, equals - start)] = claim.substr(equals + 1);
    }
    std::size_t j = i + 1;
    if (roff) {
      // The .EX line must follow the marker directly. at() throws if the marker is the last line,
      // instead of reading past the end.
      EXPECT_EQ(lines.at(j), ".EX") << document << ":" << j + 1;
      for (++j; j < lines.size() && lines[j] != ".EE"; ++j) {
        block.lines.push_back(unescapeRoff(lines[j]));
      }
    } else {
      while (j < lines.size() && lines[j].empty()) ++j;
      // An empty line inside the block belongs to it, because an empty configuration line is a
      // setting left out and those after it are known by their position. Empty lines at the end
      // are removed, since they may simply separate the block from the text below.
      for (; j < lines.size() && (lines[j].empty() || lines[j].starts_with("    ")); ++j) {
        block.lines.push_back(lines[j].empty() ? std::string() : lines[j].substr(4));
      }
      while (!block.lines.empty() && block.lines.back().empty()) block.lines.pop_back();
    }
    // An EXPECT and not an ASSERT, since a fatal assertion returns without a value and this
    // function has to return one.
    EXPECT_FALSE(block.lines.empty()) << document << ":" << i + 1 << ": no block follows";
    blocks.push_back(block);
  }
  return blocks;
}

const std::vector<std::string> kDocuments = {"docs/corvwait.1", "README.md",
                                             "docs/configuration.md"};

TEST(Documentation, EveryConfigurationShownReadsAsTheTextSays) {
  std::size_t shown = 0;
  for (const std::string& document : kDocuments) {
    for (const MarkedBlock& block : markedBlocks(document, "configuration")) {
      SCOPED_TRACE(document + ":" + std::to_string(block.line));
      ++shown;
      std::string bytes;
      // The documents' lines are joined with CR LF, the line end that the configuration reader
      // requires.
      for (const std::string& line : block.lines) bytes += line + "\r\n";
      FakePlatform platform;
      platform.putFile("CORVWAIT.CFG", bytes);
      const ConfigurationFile file = readConfigurationFile(platform, "CORVWAIT.CFG");
      const Configuration configuration = interpretConfiguration(file.slots);
      // at() throws when the marker lacks the key, so a marked configuration must claim all four:
      // board, plain, colour and page.
      EXPECT_EQ(configuration.boardName, block.claims.at("board"));
      EXPECT_EQ(configuration.plainBulletinPath, block.claims.at("plain"));
      EXPECT_EQ(configuration.colourBulletinPath, block.claims.at("colour"));
      EXPECT_EQ(std::to_string(configuration.pageLength), block.claims.at("page"));
    }
  }
  // Guards against passing on nothing: if the markers were respelt, no block would be found and
  // the loops above would check nothing.
  EXPECT_GE(shown, 3u) << "the manual page's example and the guide's two";
}

TEST(Documentation, EveryExampleCommandLineRunsOnTheSampleFiles) {
  ScratchFolder tools;
  tools.makeFolder("bin");
  // The binary is linked under the name that the documents use, in a folder of its own, so the
  // examples can run exactly as printed and the link is not among their files.
  ASSERT_EQ(symlink(corvwaitBinary().c_str(), (tools.path() + "/bin/corvwait").c_str()), 0);
  std::size_t examples = 0;
  for (const std::string& document : kDocuments) {
    for (const MarkedBlock& block : markedBlocks(document, "run-example")) {
      SCOPED_TRACE(document + ":" + std::to_string(block.line));
      ++examples;
      // A fresh copy of the samples for each block, so that bulletins written by one example
      // cannot make the check of the next one pass.
      ScratchFolder scratch;
      for (const char* sample : {"CORVWAIT.CFG", "CORV.INX", "CORV.DAT"}) {
        std::filesystem::copy_file(std::string(CORVWAIT_SOURCE_DIR) + "/examples/" + sample,
                                   scratch.path() + "/" + sample);
      }
      // With "set -e" the script stops at the first command that fails, so the single status
      // checked below speaks for all the lines of the block.
      std::string script =
          "set -e\nPATH='" + tools.path() + "/bin':$PATH\ncd '" + scratch.path() + "'\n";
      for (const std::string& line : block.lines) {
        EXPECT_TRUE(line.starts_with("corvwait ")) << line;
        script += line + "\n";
      }
      scratch.write("example.sh", script);
      // Input comes from /dev/null so that an example cannot wait for a key. The result is a wait
      // status, hence the macros that take it apart.
      const int status = std::system(
          ("sh '" + scratch.path() + "/example.sh' >/dev/null 2>&1 </dev/null").c_str());
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << script;
      // The first line alone decides whether the block counts as a dry run.
      EXPECT_TRUE(scratch.exists("BLT-PLN.TXT") == !block.lines[0].starts_with("corvwait --check"))
          << "a run writes the bulletins, a dry run nothing";
    }
  }
  EXPECT_GE(examples, 4u);
}

/// The words of every `NAME=(...)` and `NAME+=(...)` array in a shell script, comments left out.
std::vector<std::string> shellArrayWords(const std::string& script, const std::string& name) {
  std::vector<std::string> words;
  // The name must stand at the start of the script or of a line, so an assignment behind a comment
  // sign or an indent does not count.
  const std::regex start("(^|\\n)" + name + "\\+?=\\(");
  for (auto at = std::sregex_iterator(script.begin(), script.end(), start);
       at != std::sregex_iterator(); ++at) {
    // This is the byte after the opening parenthesis, and the next closing one ends the array. An
    // array of "b a" followed by an addition of "c" gives a, b and c.
    const std::size_t open = static_cast<std::size_t>(at->position() + at->length());
    const std::size_t close = script.find(')', open);
    std::istringstream body(script.substr(open, close - open));
    for (std::string word; body >> word;) words.push_back(word);
  }
  // Sorted so that the order of listing does not matter. Repeats are kept, so a package listed
  // twice differs from one listed once.
  std::sort(words.begin(), words.end());
  return words;
}

/// The packages of every `apt-get install` command in the indented blocks of a Markdown text,
/// its continued lines included.
std::vector<std::string> aptInstalled(const std::string& text) {
  std::vector<std::string> packages;
  bool inCommand = false;
  for (const std::string& line : linesOf(text)) {
    if (!line.starts_with("    ")) {
      inCommand = false;
      continue;
    }
    std::istringstream words(line);
    std::vector<std::string> all;
    for (std::string word; words >> word;) all.push_back(word);
    std::size_t from = 0;
    if (!inCommand) {
      // The command must begin with exactly these two words; an option between them would keep the
      // line from being recognised.
      if (all.size() < 2 || all[0] != "apt-get" || all[1] != "install") continue;
      from = 2;
    }
    // A backslash as the last word carries the command over to the next line, whose words are then
    // packages from the first one on.
    inCommand = !all.empty() && all.back() == "\\";
    for (std::size_t i = from; i < all.size(); ++i) {
      if (all[i] != "\\" && !all[i].starts_with("-")) packages.push_back(all[i]);
    }
  }
  std::sort(packages.begin(), packages.end());
  return packages;
}

TEST(Documentation, TheReadmeSetsUpWhatTheCiSetsUp) {
  const std::string readme = sourceFile("README.md");
  const std::vector<std::string> ci = shellArrayWords(sourceFile(".ci/run"), "packages");
  // Two empty lists would compare equal below, so an empty one has to stop the test here.
  ASSERT_FALSE(ci.empty()) << "no packages=(...) in .ci/run";
  EXPECT_EQ(aptInstalled(readme), ci) << "README's apt-get lines and .ci/run's list";
  EXPECT_NE(readme.find("Debian 12 (bookworm)"), std::string::npos)
      << "README names the Debian release the tests run on";
  for (const std::string& line : linesOf(readme)) {
    if (!line.starts_with("    ")) continue;
    EXPECT_EQ(line.find("sudo "), std::string::npos) << "a command assumes sudo: " << line;
  }
}

TEST(Documentation, TheManualPageExplainsEveryStepAndMessage) {
  const std::string page = sourceFile("docs/corvwait.1");
  const auto start = page.find("\n.SH DIAGNOSTICS\n");
  // When DIAGNOSTICS is the last section no further heading is found, and the substring then runs
  // to the end of the page.
  const auto end = page.find("\n.SH ", start + 1);
  ASSERT_NE(start, std::string::npos);
  const std::string diagnostics = page.substr(start, end - start);
  const std::string header = sourceFile("src/base/failure.h");
  // Reads the steps from the header's text, so a new one is covered without a change here,
  // provided it is written in this form: 0x3000'0010 becomes 3000:0010, the way a report prints
  // it.
  const std::regex step("(k[A-Za-z]+) = 0x([0-9A-F]{4})'([0-9A-F]{4}),");
  std::size_t steps = 0;
  for (auto it = std::sregex_iterator(header.begin(), header.end(), step);
       it != std::sregex_iterator(); ++it) {
    const std::string address = (*it)[2].str() + ":" + (*it)[3].str();
    if (address == "0000:0000") continue;  // Outside every step: no report names it.
    ++steps;
    // The address must fill a bold line of its own; a mention in running text does not count as an
    // explanation.
    EXPECT_NE(diagnostics.find("\n.B " + address + "\n"), std::string::npos)
        << (*it)[1] << " (" << address << ") is not in DIAGNOSTICS";
  }
  // Shows that the pattern still fits the header; without it a change in how the steps are written
  // would leave nothing to check.
  EXPECT_GT(steps, 30u);
  // Finds only constants whose declaration and text stand on one line.
  const std::regex message("inline constexpr const char\\* k[A-Za-z]+ = \"(.*)\";");
  for (auto it = std::sregex_iterator(header.begin(), header.end(), message);
       it != std::sregex_iterator(); ++it) {
    EXPECT_NE(diagnostics.find("\n.B " + (*it)[1].str() + "\n"), std::string::npos)
        << (*it)[1] << " is not explained in DIAGNOSTICS";
  }
}

}  // namespace
}  // namespace corvwait::testing
