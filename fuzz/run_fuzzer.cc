// Fuzz target: a whole run in memory over arbitrary configuration, index and message bytes,
// with one call on one file failing, the index or message file changed under the scan, and old
// bulletins in place, as the first bytes of the input choose.
//
// Input: five control bytes, then the configuration's length and the index's length (two bytes
// each, low byte first; each cut to what is left), then the configuration, the index and, in
// the rest, the message file.
//   byte 0: the call that fails: bits 0-3 pick one (8 and above: none), bit 4 makes it run out
//           of memory rather than fail;
//   byte 1: the file it fails on (byte % 5) and its message (byte / 5);
//   byte 2: how many matching calls succeed first;
//   byte 3: bit 7 changes a file under the scan, before the read numbered by bits 0-5;
//   byte 4: bit 0 an old plain bulletin PLAIN.TXT, bit 1 an old colour bulletin COLOUR.TXT,
//           bit 2 standard output a terminal, bit 3 standard input too, bits 4-5 the change
//           (index cut to half, index emptied, index doubled, message file emptied).
//
// Beyond not crashing: the exit status is 0, 1 or 255; every file is closed and unlocked and
// the cursor shown; the message base is never written; a report comes exactly once and only
// with 255; the screen shows only its own texts, never a name's bytes; a written bulletin ends
// with a line end and carries no control byte but its line ends and its own codes; a failure
// before the bulletins are rewritten leaves their old text; a refused configuration creates
// nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "base/text.h"
#include "fuzz_check.h"
#include "run/configuration.h"
#include "run/driver.h"
#include "support/fake_platform.h"

namespace corvwait::fuzz {
namespace {

constexpr std::string_view kConfigurationName = "CORVWAIT.CFG";
constexpr std::string_view kOldPlain = "old plain bulletin\r\n";
constexpr std::string_view kOldColour = "old colour bulletin\r\n";
constexpr std::string_view kReportMark = " in module CORVWAIT at address ";

const char* const kFiles[] = {"CORVWAIT.CFG", "CORV.INX", "CORV.DAT", "PLAIN.TXT", "COLOUR.TXT"};
const char* const kMessages[] = {
    message::kDeviceIoError,      message::kPermissionDenied, message::kPathFileAccessError,
    message::kFeatureUnavailable, message::kDiskFull,         message::kFileNotFound,
    message::kTooManyFiles,       message::kPathNotFound,
};

/// Reads the input from the front.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}
  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    const auto value = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return value;
  }
  std::size_t length() {
    const std::size_t low = byte();
    return low | static_cast<std::size_t>(byte()) << 8;
  }
  std::string take(std::size_t count) {
    const std::string_view taken = rest_.substr(0, count);
    rest_.remove_prefix(taken.size());
    return std::string(taken);
  }
  std::string rest() { return take(rest_.size()); }

 private:
  std::string_view rest_;
};

bool isControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 32 || byte == 127;
}

bool hasControl(std::string_view text) {
  for (const char c : text) {
    if (isControl(c)) return true;
  }
  return false;
}

/// Whether every escape byte in text starts one of the given sequences, and every other
/// control byte is part of a line end.
bool controlsAreOnly(std::string_view text, const std::vector<std::string_view>& sequences) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!isControl(c)) continue;
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    if (c != '\x1b') return false;
    bool known = false;
    for (std::string_view sequence : sequences) {
      if (text.substr(i, sequence.size()) == sequence) {
        known = true;
        i += sequence.size() - 1;
        break;
      }
    }
    if (!known) return false;
  }
  return true;
}

/// Whether the screen's output holds only printable text, line ends and bells, and, on a
/// terminal, control sequences of the form ESC "[" parameters letter.
bool isScreenText(std::string_view output, bool terminal) {
  for (std::size_t i = 0; i < output.size(); ++i) {
    const char c = output[i];
    if (!isControl(c) || c == '\r' || c == '\n' || c == '\a') continue;
    if (c != '\x1b' || !terminal || i + 1 >= output.size() || output[i + 1] != '[') return false;
    std::size_t end = i + 2;
    while (end < output.size() && ((output[end] >= '0' && output[end] <= '9') ||
                                   output[end] == ';' || output[end] == '?')) {
      ++end;
    }
    if (end >= output.size() || !((output[end] >= 'A' && output[end] <= 'Z') ||
                                  (output[end] >= 'a' && output[end] <= 'z'))) {
      return false;
    }
    i = end;
  }
  return true;
}

/// The text without its control sequences (ESC "[" parameters letter).
std::string withoutSequences(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\x1b' || i + 1 >= text.size() || text[i + 1] != '[') {
      plain.push_back(text[i]);
      continue;
    }
    i += 2;
    while (i < text.size() &&
           !((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= 'a' && text[i] <= 'z'))) {
      ++i;
    }
  }
  return plain;
}

std::size_t count(std::string_view text, std::string_view part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + 1)) {
    ++found;
  }
  return found;
}

/// The settings of the configuration, read on a platform of its own; nothing when it fails.
std::optional<Configuration> settingsOf(const std::string& bytes) {
  FakePlatform platform;
  platform.putFile(std::string(kConfigurationName), bytes);
  try {
    return interpretConfiguration(readConfiguration(platform, kConfigurationName));
  } catch (const Failure&) {
    return std::nullopt;
  }
}

/// A second, plain reading of what a run writes: the tally, the order and the layout done the
/// simplest way, straight from the rules, to hold the run's bulletins against.
struct Expected {
  std::string failure;  ///< The failure the run must end with, or empty.
  std::string plain;
  std::string colour;
};

std::int16_t int16At(std::string_view bytes, std::size_t offset) {
  const auto low = static_cast<unsigned char>(bytes[offset]);
  const auto high = static_cast<unsigned char>(bytes[offset + 1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | high << 8));
}

std::string foldedKey(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return upperAscii(text);
}

/// Whether the "@" at `at` of text starts one of the board's codes: "@X" or "@x" and two
/// hexadecimal digits, or "@", one to twelve letters, digits, colons or underscores, and "@".
bool startsCode(std::string_view text, std::size_t at) {
  const std::string_view rest = text.substr(at + 1);
  const auto hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
  };
  if (rest.size() >= 3 && (rest[0] == 'X' || rest[0] == 'x') && hex(rest[1]) && hex(rest[2])) {
    return true;
  }
  const std::size_t end =
      rest.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789:_");
  return end >= 1 && end <= 12 && end < rest.size() && rest[end] == '@';
}

/// The trimmed name as the bulletins show it: each control byte, and each "@" that starts a
/// code in the name followed by one more "@", a space.
std::string shownName(const std::string& name) {
  const std::string searched = name + "@";
  std::string shown = name;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (isControl(name[i]) || (name[i] == '@' && startsCode(searched, i))) shown[i] = ' ';
  }
  return shown;
}

Expected expectedBulletins(const Configuration& settings, const std::string& index,
                           const std::string& messages) {
  Expected expected;
  struct Entry {
    std::string name;
    std::int64_t count;
  };
  std::vector<Entry> entries;
  const std::string board = foldedKey(settings.boardName);
  for (std::size_t at = 0; at + 79 <= index.size(); at += 79) {
    const std::string_view entry = std::string_view(index).substr(at, 79);
    if (int16At(entry, 0) != 0 || entry.substr(29, 5) == "     ") continue;
    const std::int16_t number = int16At(entry, 2);
    if (number < 1) {
      expected.failure = message::kBadRecordNumber;
      return expected;
    }
    std::string record(1365, '\0');
    const std::size_t offset = static_cast<std::size_t>(number - 1) * 1365;
    if (offset < messages.size()) {
      const std::string_view there = std::string_view(messages).substr(offset, 1365);
      std::copy(there.begin(), there.end(), record.begin());
    }
    if (int16At(record, 0) != 0 || foldedKey(std::string_view(record).substr(1301, 35)) != board) {
      continue;
    }
    const std::string name(
        entry.substr(settings.nameSelector == NameSelector::kAltName ? 4 : 29, 25));
    bool found = false;
    for (Entry& known : entries) {
      if (foldedKey(known.name) == foldedKey(name)) {
        ++known.count;
        found = true;
        break;
      }
    }
    if (!found) entries.push_back({name, 1});
  }
  if (entries.empty()) return expected;
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::string_view(a.name) < std::string_view(b.name);
  });

  const std::string clear = settings.clearScreen ? "\x1b[2J" : "";
  const std::string normal = settings.useAtCodes ? "@X0F" : "\x1b[1;37;40m";
  const std::string accent = settings.useAtCodes ? "@X0C" : "\x1b[1;31;40m";
  const std::string titleCode = settings.useAtCodes ? "@X1F" : "\x1b[1;37;44m";
  const std::string heading = "BBS Logon Name            Messages";
  const auto pad = [](std::size_t length) {
    return std::string(length < 80 ? (80 - length) / 2 : 0, ' ');
  };
  const std::string plainTitle = settings.boardName + ": Corvanta Messages Waiting";
  const std::string colourTitle = " " + settings.boardName + ": Corvanta Messages Waiting ";
  const std::vector<std::string> plainHeader = {clear + pad(plainTitle.size()) + plainTitle, "",
                                                heading + "      " + heading, ""};
  const std::vector<std::string> colourHeader = {
      clear + pad(colourTitle.size()) + titleCode + colourTitle + normal, "",
      accent + heading + "      " + heading + normal, ""};
  std::vector<std::string> plainLines;
  std::vector<std::string> colourLines;
  std::int64_t onPage = 0;
  const auto header = [&] {
    plainLines.insert(plainLines.end(), plainHeader.begin(), plainHeader.end());
    colourLines.insert(colourLines.end(), colourHeader.begin(), colourHeader.end());
    onPage = 4;
  };
  header();
  for (std::size_t k = 0; k < entries.size(); k += 2) {
    std::string plain;
    std::string colour;
    for (std::size_t e = k; e < std::min(k + 2, entries.size()); ++e) {
      std::string name = entries[e].name;
      while (!name.empty() && name.back() == ' ') name.pop_back();
      name = shownName(name);
      const std::string dots(28 - name.size(), '.');
      std::string number = numberText(entries[e].count);
      number = std::string(number.size() < 4 ? 4 - number.size() : 0, ' ') + number;
      plain += name + dots + number;
      colour += normal + name + accent + dots + normal + number;
      if (e == k) {
        plain += "        ";
        colour += "        ";
      }
    }
    plainLines.push_back(plain);
    colourLines.push_back(colour);
    ++onPage;
    // A new page only when at least two more entries wait: the last one never starts a page.
    if (onPage == settings.pageLength && k + 3 < entries.size()) {
      header();
    }
  }
  for (; onPage < settings.pageLength; ++onPage) {
    plainLines.push_back(" ");
    colourLines.push_back(" ");
  }
  for (const std::string& line : plainLines) {
    if (line.size() > kTextLimit) expected.failure = message::kIllegalFunctionCall;
    expected.plain += line + "\r\n";
  }
  for (const std::string& line : colourLines) {
    if (line.size() > kTextLimit) expected.failure = message::kIllegalFunctionCall;
    expected.colour += line + "\r\n";
  }
  return expected;
}

}  // namespace
}  // namespace corvwait::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvwait;
  using namespace corvwait::fuzz;
  Input input(data, size);
  const std::uint8_t fault = input.byte();
  const std::uint8_t faultFile = input.byte();
  const int faultSkip = input.byte();
  const std::uint8_t change = input.byte();
  const std::uint8_t scene = input.byte();
  const std::size_t configurationLength = input.length();
  const std::size_t indexLength = input.length();
  const std::string configuration = input.take(configurationLength);
  std::string index = input.take(indexLength);
  std::string messages = input.rest();

  FakePlatform platform;
  platform.setCommandTail(std::string(kConfigurationName));
  platform.putFile(std::string(kConfigurationName), configuration);
  platform.putFile("CORV.INX", index);
  platform.putFile("CORV.DAT", messages);
  const bool oldPlain = (scene & 1) != 0;
  const bool oldColour = (scene & 2) != 0;
  if (oldPlain) platform.putFile("PLAIN.TXT", std::string(kOldPlain));
  if (oldColour) platform.putFile("COLOUR.TXT", std::string(kOldColour));
  const bool terminal = (scene & 4) != 0;
  platform.setTerminals(terminal, (scene & 8) != 0);

  if ((fault & 15) < 8) {
    const auto call = static_cast<FakeCall>(fault & 15);
    const char* file = kFiles[faultFile % 5];
    if ((fault & 16) != 0) {
      platform.exhaustMemory(call, file, faultSkip);
    } else {
      platform.failCall(call, file, kMessages[(faultFile / 5) % std::size(kMessages)], faultSkip);
    }
  }
  if ((change & 128) != 0) {
    const int readBefore = change & 63;
    const int how = (scene >> 4) & 3;
    platform.onRead([&, readBefore, how, reads = 0](const std::string& path) mutable {
      if (path != "CORV.INX" && path != "CORV.DAT") return;
      if (reads++ != readBefore) return;
      switch (how) {
        case 0:
          index.resize(index.size() / 2);
          break;
        case 1:
          index.clear();
          break;
        case 2:
          index += index;
          break;
        default:
          messages.clear();
          break;
      }
      platform.rewriteFile(how == 3 ? "CORV.DAT" : "CORV.INX", how == 3 ? messages : index);
    });
  }

  const int status = runCorvwait(platform);
  const std::string& output = platform.output();

  check(status == 0 || status == 1 || status == 255, "the exit status is 0, 1 or 255");
  check(platform.openFiles() == 0, "every file is closed at the end");
  for (const char* name : kFiles) check(!platform.isLocked(name), "no lock outlives the run");
  check(!platform.screenHeld(), "the cursor is shown again");
  check(output.empty() || output.ends_with('\n') || (terminal && output.ends_with("\x1b[?25h")),
        "all output is written out, up to the start of the shell's next line");
  check(isScreenText(output, terminal), "the screen shows only its own texts");
  check(platform.fileBytes("CORV.INX") == index, "the index is never written");
  check(platform.fileBytes("CORV.DAT") == messages, "the message file is never written");
  check(count(output, kReportMark) == (status == 255 ? 1u : 0u),
        "a failure is reported exactly once, and only a failure");
  if (status == 255) {
    // After the address only line ends follow, the key prompt when both sides are terminals,
    // and the terminal's own sequences (the cursor shown again).
    const std::size_t mark = output.rfind(kReportMark);
    const std::string after = withoutSequences(output.substr(mark + kReportMark.size()));
    const bool prompt = terminal && (scene & 8) != 0;
    check(after.size() >= 9 && after[4] == ':' &&
              after.substr(9) == (prompt ? "\r\n\r\nHit any key to return to system\r\n" : "\r\n"),
          "the report ends the output with its address");
  }
  if (status == 1) {
    check(!platform.hasFile("PLAIN.TXT") || oldPlain, "a refused configuration creates nothing");
    check(!platform.hasFile("COLOUR.TXT") || oldColour, "a refused configuration creates nothing");
  }

  const bool writing = output.find("Creating Bulletin:") != std::string::npos;
  const bool noMessages = output.find(" NO MESSAGES FOUND ") != std::string::npos;
  if (status != 0 && !writing && !noMessages) {
    if (oldPlain) check(platform.fileBytes("PLAIN.TXT") == kOldPlain, "the old plain text stays");
    if (oldColour) {
      check(platform.fileBytes("COLOUR.TXT") == kOldColour, "the old colour text stays");
    }
  }

  const std::optional<Configuration> settings = settingsOf(configuration);
  if (status == 0 && settings && !hasControl(settings->boardName)) {
    if (settings->plainEnabled) {
      const std::string plain = platform.fileBytes(settings->plainBulletinPath);
      check(plain.empty() || plain.ends_with("\r\n"), "a plain bulletin ends with a line end");
      check(controlsAreOnly(plain, {"\x1b[2J"}), "the plain bulletin carries no caller's control");
    }
    if (settings->colourEnabled) {
      const std::string colour = platform.fileBytes(settings->colourBulletinPath);
      check(colour.empty() || colour.ends_with("\r\n"), "a colour bulletin ends with a line end");
      check(controlsAreOnly(colour, {"\x1b[2J", "\x1b[1;37;40m", "\x1b[1;31;40m", "\x1b[1;37;44m"}),
            "the colour bulletin carries no caller's control");
    }
  }

  // Undisturbed, the run writes what the plain reading expects.
  const bool undisturbed = (fault & 15) >= 8 && (change & 128) == 0;
  if (undisturbed && settings && settings->anyBulletinEnabled() && status != 1) {
    const Expected expected = expectedBulletins(*settings, index, messages);
    if (!expected.failure.empty()) {
      // Unless it failed before the scan, on a bulletin's name or file.
      const bool scanned = output.find("Reading Record:") != std::string::npos;
      check(status == 255 && (!scanned || output.find("\r\n" + expected.failure +
                                                      kReportMark.data()) != std::string::npos),
            "the run fails as the plain reading expects");
    } else if (status == 0) {
      if (settings->plainEnabled) {
        check(platform.fileBytes(settings->plainBulletinPath) == expected.plain,
              "the plain bulletin is what the plain reading expects");
      }
      if (settings->colourEnabled) {
        check(platform.fileBytes(settings->colourBulletinPath) == expected.colour,
              "the colour bulletin is what the plain reading expects");
      }
    }
  }
  return 0;
}
