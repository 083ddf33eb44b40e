#include "bulletin/layout.h"

namespace corvwait {

ColourSet ansiColourSet() { return {}; }
ColourSet atColourSet() { return {}; }
Text clearScreenCode(bool) { return {}; }
void writeBulletins(const TallyTable&, const LayoutSettings&, BulletinSink&, ProgressHook&) {}

}  // namespace corvwait
