/*
 * Draws what a run shows at fixed rows and columns of an 80-column screen, through the Console it
 * is given. Each operation places the cursor, sets colours and writes, and the result appears at a
 * present or at the pause. The label on row 12 and the one on row 16 have to be drawn before the
 * numbers that go beside or into them, since those write only their own columns.
 */
#include "console/screen.h"

#include "base/text.h"

namespace corvwait {

std::string_view noticeText() {
  return "corvwait " CORVWAIT_VERSION " - writes the Corvanta messages-waiting bulletins";
}

void Screen::centreText(int row, std::string_view text) {
  // A text of 45 characters starts at 41 - 23 = 18; 79 and 80 both start at 1. Past 80 the column
  // would fall below 1.
  const auto column = 41 - halveTowardZero(static_cast<std::int64_t>(text.size()) + 1);
  console_.moveCursor(row, static_cast<int>(column));
  console_.writeText(text);
}

void Screen::showErrorBox(std::string_view first, std::optional<std::string_view> second) {
  console_.clearScreen();
  console_.setColour(colour::kWhite, colour::kRed);
  centreText(12, first);
  if (second) centreText(14, *second);
  for (int i = 0; i < 3; ++i) console_.ringBell();
  // Set before present, so that the colour for later output goes out together with the box.
  console_.setColour(colour::kLightGrey, colour::kBlack);
  console_.present();
}

void Screen::showScanBanner(std::string_view notice) {
  console_.setColour(colour::kBlack, colour::kLightGrey);
  centreText(1, screen_text::kBannerTitle);
  console_.setColour(colour::kYellow, colour::kBlack);
  centreText(3, notice);
  console_.setColour(colour::kWhite, colour::kBlue);
  centreText(10, screen_text::kScanHeading);
  console_.moveCursor(12, 25);
  console_.setColour(colour::kLightMagenta, colour::kBlack);
  console_.writeText(screen_text::kReadingLabel);
  console_.endLine();
  console_.present();
}

void Screen::showNoMessages() {
  console_.setColour(colour::kWhite, colour::kRed);
  centreText(15, screen_text::kNoMessages);
  console_.pauseForKey(2);
  console_.setColour(colour::kLightGrey, colour::kBlack);
}

void Screen::showSorting() {
  console_.setColour(colour::kLightGrey, colour::kBlack);
  centreText(14, screen_text::kSorting);
  console_.present();
}

void Screen::showWriteStart() {
  console_.setColour(colour::kLightMagenta, colour::kBlack);
  console_.moveCursor(16, 25);
  console_.writeText(screen_text::kWritingLabel);
  console_.endLine();
  console_.present();
}

void Screen::showRecordsLeft(std::int64_t from, std::int64_t to) {
  for (std::int64_t left = from; left >= to; --left) {
    console_.moveCursor(12, 40);
    console_.setColour(colour::kYellow, colour::kBlack);
    if (!console_.isTerminal()) {
      // A stream has no cursor to place and no colours: the numbers follow one another.
      console_.writeNumbersDown(left, to);
      return;
    }
    console_.writeNumber(left);
    console_.present();  // Each value is shown at once, over the one before.
    // Leaves before the decrement, which would overflow if to were the least 64-bit value.
    if (left == to) return;
  }
}

void Screen::showEntryNumber(std::int64_t entry) {
  console_.setColour(colour::kYellow, colour::kBlack);
  // The label's colon is in column 42; the number overwrites the blanks between it and "Entries".
  console_.moveCursor(16, 43);
  console_.writeNumber(entry);
  console_.present();
}

}  // namespace corvwait
