/*
 * The caller's Random settles the names and their letter cases, so the same seed and order of
 * calls give the same data. makeNames keeps names distinct by their upperText form, so caseVariant
 * can change the case of one without making it match another. nameField brings a name to the fixed
 * field width.
 */
#include "base_data.h"

#include <unordered_set>

namespace corvwait::bench {
namespace {

constexpr std::size_t kNameWidth = 25;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

std::uint64_t Random::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::string upperText(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = upper(c);
  return result;
}

std::vector<std::string> makeNames(std::int64_t count, Random& random) {
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  names.reserve(static_cast<std::size_t>(count));
  while (static_cast<std::int64_t>(names.size()) < count) {
    // About one name in eight gets 1 to 25 bytes; the others get 8 to 20, as below(13) is at most
    // 12.
    const auto length = static_cast<std::size_t>(random.below(8) == 0 ? 1 + random.below(kNameWidth)
                                                                      : 8 + random.below(13));
    std::string name;
    for (std::size_t i = 0; i < length; ++i) {
      // The test on i comes first: it keeps name.back() off an empty string and blanks out of the
      // first two places.
      const bool blank = i > 1 && i + 1 < length && name.back() != ' ' && random.below(7) == 0;
      name.push_back(blank ? ' ' : kLetters[random.below(kLetters.size())]);
    }
    name[0] = upper(name[0]);
    if (random.below(50) == 0) name[length - 1] = static_cast<char>(0xE9);
    // A name already seen, in whatever case, is dropped and another drawn, so the loop ends with
    // exactly count names.
    if (seen.insert(upperText(name)).second) names.push_back(name);
  }
  return names;
}

std::string caseVariant(const std::string& name, Random& random) {
  std::string variant = name;
  switch (random.below(4)) {
    case 0:
      break;
    case 1:
      for (char& c : variant) c = upper(c);
      break;
    case 2:
      for (char& c : variant) c = lower(c);
      break;
    default:
      for (char& c : variant) c = random.below(2) ? upper(c) : lower(c);
      break;
  }
  return variant;
}

std::string nameField(std::string_view name) {
  std::string field(name.substr(0, kNameWidth));
  field.resize(kNameWidth, ' ');
  return field;
}

}  // namespace corvwait::bench
