// The text of the two bulletins, every byte of every line.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/progress_hook.h"
#include "base/text.h"
#include "msgbase/tally_entry.h"

namespace corvwait {

enum class Bulletin { kPlain, kColour };

/// Receives the finished lines, without their line ends.
class BulletinSink {
 public:
  virtual ~BulletinSink() = default;
  virtual void writeBulletinLine(Bulletin bulletin, std::string_view line) = 0;
};

/// The three colour codes of the colour bulletin.
struct ColourSet {
  Text normal;  ///< Bright white on black.
  Text accent;  ///< Bright red on black.
  Text title;   ///< Bright white on blue.
};

/// The ANSI escape codes.
ColourSet ansiColourSet();
/// The @X codes.
ColourSet atColourSet();
/// The sequence that opens every page header: ESC "[2J", or nothing when switched off.
Text clearScreenCode(bool clearScreen);

/// What the layout needs besides the entries.
struct LayoutSettings {
  Text boardName;                ///< Configuration line 1, exactly as read.
  std::int64_t pageLength = 23;  ///< 1 to 25.
  bool plainEnabled = true;      ///< The plain bulletin receives its lines.
  bool colourEnabled = true;     ///< The colour bulletin receives its lines.
  ColourSet colours;             ///< ansiColourSet() or atColourSet().
  Text clearScreenCode;          ///< clearScreenCode(configuration's switch).
};

/// Writes both bulletins from the ordered tally: page headers, entries two to a line, a
/// repeated header when a page is full and two entries remain, filler lines of one space.
/// Plain and colour lines go to sink in step; hook sees each entry's number. An empty tally
/// writes nothing.
void writeBulletins(const TallyTable& entries, const LayoutSettings& settings, BulletinSink& sink,
                    ProgressHook& hook);

}  // namespace corvwait
