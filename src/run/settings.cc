/*
 * Turns the command tail and a Configuration into the narrower settings that the layout, the scan
 * and the bulletin files take. Each builder fills a fresh struct and leaves the configuration
 * untouched. The platform is asked only for the absolute path that goes into a bulletin's origin
 * text.
 */
#include "run/settings.h"

#include <string>

#include "base/text.h"

namespace corvwait {

Text configurationPath(std::string_view tail) {
  const auto start = tail.find_first_not_of(' ');
  // An empty or all-blank tail gives npos, and substr(npos) would throw, so it becomes an empty
  // Text instead. Only the space counts as a blank: "  my board.cfg" gives "MY BOARD.CFG", while a
  // leading tab stays in the path.
  return start == std::string_view::npos ? Text() : upperAscii(tail.substr(start));
}

LayoutSettings layoutSettings(const Configuration& configuration) {
  LayoutSettings settings;
  settings.boardName = configuration.boardName;
  settings.pageLength = configuration.pageLength;
  settings.plainEnabled = configuration.plainEnabled;
  settings.colourEnabled = configuration.colourEnabled;
  settings.colours = configuration.useAtCodes ? atColourSet() : ansiColourSet();
  settings.clearScreenCode = clearScreenCode(configuration.clearScreen);
  return settings;
}

ScanSettings scanSettings(const Configuration& configuration) {
  ScanSettings settings;
  settings.boardName = configuration.boardName;
  settings.nameSelector = configuration.nameSelector;
  return settings;
}

// Any value but kPlain counts as the colour bulletin, here and in bulletinOrigin.
int bulletinLine(Bulletin which) { return which == Bulletin::kPlain ? 5 : 6; }

std::string bulletinOrigin(Platform& platform, std::string_view configurationFile, Bulletin which) {
  return "line " + std::to_string(bulletinLine(which)) + " of " +
         displayText(platform.absolutePath(configurationFile)) +
         (which == Bulletin::kPlain ? ", the plain bulletin" : ", the colour bulletin");
}

BulletinFileSettings bulletinFileSettings(Platform& platform, const Configuration& configuration,
                                          std::string_view configurationFile) {
  BulletinFileSettings settings;
  settings.plainPath = configuration.plainBulletinPath;
  settings.colourPath = configuration.colourBulletinPath;
  settings.plainAsWritten = configuration.plainBulletinLine;
  settings.colourAsWritten = configuration.colourBulletinLine;
  settings.plainEnabled = configuration.plainEnabled;
  settings.colourEnabled = configuration.colourEnabled;
  // A disabled bulletin keeps the default origin and costs no path lookup.
  if (settings.plainEnabled) {
    settings.plainOrigin = bulletinOrigin(platform, configurationFile, Bulletin::kPlain);
  }
  if (settings.colourEnabled) {
    settings.colourOrigin = bulletinOrigin(platform, configurationFile, Bulletin::kColour);
  }
  return settings;
}

}  // namespace corvwait
