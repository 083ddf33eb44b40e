// The progress screen's layout as tests check it: the banner's spans, drawn on a terminal model.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"
#include "support/fake_platform.h"
#include "support/terminal_screen.h"

namespace corvwait::testing {

/// The screen's colours under short names, as the screen tests spell their spans.
namespace screen_colours {
inline constexpr int kGrey = colour::kLightGrey;
inline constexpr int kBlack = colour::kBlack;
inline constexpr int kYellow = colour::kYellow;
inline constexpr int kMagenta = colour::kLightMagenta;
inline constexpr int kWhite = colour::kWhite;
inline constexpr int kRed = colour::kRed;
inline constexpr int kBlue = colour::kBlue;
}  // namespace screen_colours

/// A fake platform whose standard output is a terminal and whose keyboard is not.
inline FakePlatform terminalPlatform() {
  FakePlatform platform;
  platform.setTerminals(true, false);
  return platform;
}

/// The banner as it stands once the scan has begun: title, notice, heading and label.
inline std::vector<Span> bannerSpans(std::string_view notice) {
  const int noticeColumn = 41 - (static_cast<int>(notice.size()) + 1) / 2;
  return {{1, 18, std::string(screen_text::kBannerTitle), colour::kBlack, colour::kLightGrey},
          {3, noticeColumn, std::string(notice), colour::kYellow, colour::kBlack},
          {10, 25, std::string(screen_text::kScanHeading), colour::kWhite, colour::kBlue},
          {12, 25, std::string(screen_text::kReadingLabel), colour::kLightMagenta, colour::kBlack}};
}

/// The spans of both, in order.
inline std::vector<Span> operator+(std::vector<Span> spans, const std::vector<Span>& more) {
  spans.insert(spans.end(), more.begin(), more.end());
  return spans;
}

}  // namespace corvwait::testing
