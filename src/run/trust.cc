/*
 * Lets an entry pass by returning and refuses it by throwing a Failure whose note names the cause.
 * One call judges one entry and remembers nothing, so the caller has to bring every folder, link
 * and file on the way. The owner is judged first, then the write bits.
 */
#include "run/trust.h"

#include <string>

#include "base/failure.h"
#include "base/ownership_note.h"

namespace corvwait {
namespace {

constexpr std::uint32_t kGroupWrite = 0020;
constexpr std::uint32_t kOthersWrite = 0002;
constexpr std::uint32_t kSticky = 01000;

[[noreturn]] void refuse(const std::string& why) {
  StepScope step(Step::kTrustConfiguration);
  throw Failure(message::kPathFileAccessError,
                "the configuration is not read, as another account could have changed it: " + why);
}

}  // namespace

void ConfigurationTrust::judge(const EntryStatus& entry) {
  const std::uint32_t runner = platform_.runningUser();
  // Comes before the returns for links and sticky folders, so neither excuses a foreign owner.
  if (entry.owner != 0 && entry.owner != runner) {
    refuse(ownershipNote(entry.path, platform_.userName(entry.owner), entry.mode,
                         platform_.userName(runner)));
  }
  // A link's own mode means nothing: only who owns it.
  if (entry.kind == EntryKind::kLink) return;
  // In a sticky folder, accounts owning neither it nor the entry cannot rename or remove the
  // entry. On a file the bit waives nothing: 01666 is refused below.
  const bool stickyFolder = entry.kind == EntryKind::kFolder && (entry.mode & kSticky) != 0;
  if (stickyFolder) return;
  if ((entry.mode & kOthersWrite) != 0) {
    refuse(writableByOthersNote(entry.path, platform_.userName(entry.owner), entry.mode,
                                platform_.groupName(entry.group), false));
  }
  if ((entry.mode & kGroupWrite) != 0 && !platform_.groupIsPrivateTo(entry.group, entry.owner)) {
    refuse(writableByOthersNote(entry.path, platform_.userName(entry.owner), entry.mode,
                                platform_.groupName(entry.group), true));
  }
}

}  // namespace corvwait
