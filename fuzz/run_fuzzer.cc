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
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/fake_platform.h"
#include "run/configuration.h"
#include "run/driver.h"
#include "run/failure.h"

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
  const std::string& output = platform.flushedOutput();

  check(status == 0 || status == 1 || status == 255, "the exit status is 0, 1 or 255");
  check(platform.openFiles() == 0, "every file is closed at the end");
  for (const char* name : kFiles) check(!platform.isLocked(name), "no lock outlives the run");
  check(!platform.cursorHidden(), "the cursor is shown again");
  check(platform.output() == output, "all output is written out at the end");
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
  return 0;
}
