// What the sysop sees while corvwait runs: banner, countdown, entry counter, boxes, pause.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/console.h"

namespace corvwait {

/// The screen texts, blanks included.
namespace screen_text {
inline constexpr std::string_view kBannerTitle = " Corvanta Message Waiting Bulletin Generator ";
inline constexpr std::string_view kScanHeading = " Checking Corvanta Message Base ";
inline constexpr std::string_view kReadingLabel = "Reading Record:";
inline constexpr std::string_view kNoMessages = " NO MESSAGES FOUND ";
inline constexpr std::string_view kSorting = "Sorting...";
inline constexpr std::string_view kWritingLabel = "Creating Bulletin:       Entries";
inline constexpr std::string_view kConfigurationMissing =
    " Config. File Name Missing or Not Found ";
inline constexpr std::string_view kValidCommandLine =
    " Valid Command Line:  CORVWAIT CORVWAIT.CFG ";
inline constexpr std::string_view kNoBulletins = " BULLETIN NAME(S) NOT DEFINED IN CFG FILE ";
}  // namespace screen_text

/// The banner's notice line: what corvwait does, with its version.
std::string_view noticeText();

/// The screen operations that the driver and the progress hooks call, over the console.
class Screen {
 public:
  explicit Screen(Console& console) : console_(console) {}

  /// Writes text centred on row, without a line end.
  void centreText(int row, std::string_view text);
  /// The red error box on a cleared screen, three bells; the second text may be absent.
  void showErrorBox(std::string_view first, std::optional<std::string_view> second);
  /// The banner and the reading label shown before the scan.
  void showScanBanner(std::string_view notice);
  /// The countdown: for each of from, from - 1, ..., to in turn (none when to > from), the
  /// index records that still follow the one about to be read.
  void showRecordsLeft(std::int64_t from, std::int64_t to);
  /// The box and the pause of a run that found no message.
  void showNoMessages();
  /// The line shown while the names are ordered.
  void showSorting();
  /// The label shown before the bulletins are written.
  void showWriteStart();
  /// The number of the entry about to be written.
  void showEntryNumber(std::int64_t entry);

 private:
  Console& console_;
};

}  // namespace corvwait
