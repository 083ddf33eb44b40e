// Writes a Corvanta message base for the benchmarks: CORV.INX, CORV.DAT and a configuration
// CORVWAIT.CFG that enables both bulletins, all made from a seed so that every run of the
// benchmarks sees the same bytes.
//
//   corvwait_make_base --out FOLDER [--seed N] [--index-records N] [--message-records N]
//                      [--names N] [--pass-one-in N] [--highest-number N]
//                      [--off-board-one-in N] [--board-one-in N] [--bad-number-at I]
//                      [--caller-names 1]
//
// Index records name message records 1..highest-number (by default message-records) in a
// shuffled order, cycling through a fresh shuffle each time all have been named; numbers past
// message-records lie beyond the end of CORV.DAT. Every message record waits on the board,
// except one in off-board-one-in (if given), which has a status set or another board; with
// board-one-in, only one in board-one-in waits on it, and the others wait on other boards. With
// bad-number-at, index record I passes the index tests and names message record 0.
// One index record in pass-one-in passes the index tests (status 0, logon name not blank);
// the others fail one of them, so their message records are never needed. Every distinct
// name appears at least once among the passing records, in a random mix of letter cases, and
// names run from 1 to 25 bytes, so that their padding runs from 24 spaces down to none. With
// caller-names, the names are instead "Caller 000001" and on, all in this one case: names that
// share a long prefix.

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <numeric>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base_data.h"

namespace {

using namespace corvwait::bench;

constexpr std::size_t kIndexRecordSize = 79;
constexpr std::size_t kMessageRecordSize = 1365;
constexpr std::size_t kNameWidth = 25;
constexpr std::size_t kBoardWidth = 35;
constexpr std::int64_t kHighestMessageNumber = 32767;
constexpr std::string_view kBoardName = "Corvanta Main Board";

void putInt16(char* record, std::size_t offset, std::int64_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  record[offset] = static_cast<char>(bits & 0xFF);
  record[offset + 1] = static_cast<char>(bits >> 8);
}

void putField(char* record, std::size_t offset, std::size_t width, std::string_view text) {
  std::fill(record + offset, record + offset + width, ' ');
  std::copy(text.begin(), text.end(), record + offset);
}

void fillNoise(char* bytes, std::size_t size, Random& random) {
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t word = random.next();
    for (std::size_t j = 0; j < 8 && i + j < size; ++j) {
      bytes[i + j] = static_cast<char>(word >> (8 * j));
    }
  }
}

struct Options {
  std::string out;
  std::uint64_t seed = 1;
  std::int64_t indexRecords = 32767;
  std::int64_t messageRecords = 32767;
  std::int64_t names = 5000;
  std::int64_t passOneIn = 1;
  std::int64_t highestNumber = 0;  // 0: message-records.
  std::int64_t offBoardOneIn = 0;  // 0: none.
  std::int64_t boardOneIn = 0;     // 0: all that are not off the board.
  std::int64_t badNumberAt = 0;    // 0: none.
  bool callerNames = false;
};

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (i + 1 >= argc) throw std::invalid_argument("missing value after " + std::string(flag));
    const std::string value = argv[++i];
    if (flag == "--out")
      options.out = value;
    else if (flag == "--seed")
      options.seed = std::stoull(value);
    else if (flag == "--index-records")
      options.indexRecords = std::stoll(value);
    else if (flag == "--message-records")
      options.messageRecords = std::stoll(value);
    else if (flag == "--names")
      options.names = std::stoll(value);
    else if (flag == "--pass-one-in")
      options.passOneIn = std::stoll(value);
    else if (flag == "--highest-number")
      options.highestNumber = std::stoll(value);
    else if (flag == "--off-board-one-in")
      options.offBoardOneIn = std::stoll(value);
    else if (flag == "--board-one-in")
      options.boardOneIn = std::stoll(value);
    else if (flag == "--bad-number-at")
      options.badNumberAt = std::stoll(value);
    else if (flag == "--caller-names")
      options.callerNames = value != "0";
    else
      throw std::invalid_argument("unknown option " + std::string(flag));
  }
  if (options.out.empty()) throw std::invalid_argument("--out FOLDER is required");
  if (options.messageRecords < 1 || options.messageRecords > kHighestMessageNumber) {
    throw std::invalid_argument("--message-records must be 1 to 32767 (a signed 16-bit number)");
  }
  if (options.passOneIn < 1 || options.indexRecords < 0 || options.names < 1 ||
      options.names > options.indexRecords / options.passOneIn) {
    throw std::invalid_argument("every name needs a passing index record of its own");
  }
  if (options.highestNumber == 0) options.highestNumber = options.messageRecords;
  if (options.highestNumber < 1 || options.highestNumber > kHighestMessageNumber) {
    throw std::invalid_argument("--highest-number must be 1 to 32767");
  }
  return options;
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path);
}

void makeBase(const Options& options) {
  Random random(options.seed);
  std::vector<std::string> names;
  if (options.callerNames) {
    for (std::int64_t i = 1; i <= options.names; ++i) {
      const std::string digits = std::to_string(i);
      names.push_back("Caller " + std::string(digits.size() < 6 ? 6 - digits.size() : 0, '0') +
                      digits);
    }
  } else {
    names = makeNames(options.names, random);
  }
  const auto variant = [&](const std::string& name) {
    return options.callerNames ? name : caseVariant(name, random);
  };

  // Which index records pass the index tests: exactly one in passOneIn, at random places.
  const auto records = static_cast<std::size_t>(options.indexRecords);
  const auto passing = records / static_cast<std::size_t>(options.passOneIn);
  std::vector<char> passes(records, 0);
  std::fill(passes.begin(), passes.begin() + static_cast<std::ptrdiff_t>(passing), 1);
  shuffle(passes, random);

  // The name of each passing record: every name once, the rest drawn at random, shuffled.
  std::vector<std::uint32_t> nameOf(passing);
  for (std::size_t i = 0; i < passing; ++i) {
    nameOf[i] = static_cast<std::uint32_t>(i < names.size() ? i : random.below(names.size()));
  }
  shuffle(nameOf, random);

  std::vector<std::int64_t> order(static_cast<std::size_t>(options.highestNumber));
  std::iota(order.begin(), order.end(), std::int64_t{1});
  std::size_t nextInOrder = order.size();

  std::string index(records * kIndexRecordSize, '\0');
  std::size_t passed = 0;
  for (std::size_t i = 0; i < records; ++i) {
    char* record = index.data() + i * kIndexRecordSize;
    fillNoise(record + 54, 25, random);
    if (nextInOrder == order.size()) {
      shuffle(order, random);
      nextInOrder = 0;
    }
    putInt16(record, 2, order[nextInOrder++]);
    if (passes[i]) {
      const std::string& name = names[nameOf[passed++]];
      putInt16(record, 0, 0);
      putField(record, 29, kNameWidth, variant(name));
      putField(record, 4, kNameWidth, variant(name));
    } else if (random.below(2) == 0) {
      // Read or deleted: the status is not 0.
      putInt16(record, 0, 1 + static_cast<std::int64_t>(random.below(3)));
      putField(record, 29, kNameWidth, names[random.below(names.size())]);
      putField(record, 4, kNameWidth, names[random.below(names.size())]);
    } else {
      // A logon name that starts with five blanks.
      putInt16(record, 0, 0);
      putField(record, 29, kNameWidth, "     " + names[random.below(names.size())].substr(0, 20));
      putField(record, 4, kNameWidth, names[random.below(names.size())]);
    }
  }
  if (options.badNumberAt >= 1 && options.badNumberAt <= options.indexRecords) {
    char* record =
        index.data() + static_cast<std::size_t>(options.badNumberAt - 1) * kIndexRecordSize;
    putInt16(record, 0, 0);
    putInt16(record, 2, 0);
    putField(record, 29, kNameWidth, names[0]);
  }

  const std::string boards[] = {std::string(kBoardName), upperText(kBoardName),
                                std::string(kBoardName) + "   "};
  std::string messages(static_cast<std::size_t>(options.messageRecords) * kMessageRecordSize, '\0');
  for (std::int64_t n = 0; n < options.messageRecords; ++n) {
    char* record = messages.data() + static_cast<std::size_t>(n) * kMessageRecordSize;
    fillNoise(record, kMessageRecordSize, random);
    // An off-board record has either its status set or another board.
    const bool off = (options.offBoardOneIn > 0 &&
                      random.below(static_cast<std::uint64_t>(options.offBoardOneIn)) == 0) ||
                     (options.boardOneIn > 1 &&
                      random.below(static_cast<std::uint64_t>(options.boardOneIn)) != 0);
    const bool statusSet = off && options.boardOneIn <= 1 && random.below(2) == 0;
    putInt16(record, 0, statusSet ? 1 : 0);
    putField(record, 1301, kBoardWidth,
             off && !statusSet ? std::string_view("Another Board") : boards[random.below(3)]);
  }

  const std::string folder = options.out + "/";
  writeFile(folder + "CORV.INX", index);
  writeFile(folder + "CORV.DAT", messages);
  writeFile(
      folder + "CORVWAIT.CFG",
      std::string(kBoardName) + "\r\n\r\n\r\n\r\nPLAIN.TXT\r\nCOLOUR.TXT\r\nN\r\n23\r\n1\r\nY\r\n");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    makeBase(parse(argc, argv));
  } catch (const std::exception& error) {
    std::cerr << "corvwait_make_base: " << error.what() << "\n";
    return 2;
  }
  return 0;
}
