// Whose configuration a run reads: a file that another account could have changed is not one
// the run follows, whoever runs it.
#pragma once

#include "platform/platform.h"

namespace corvwait {

/// Judges each entry on the way to the configuration file: every folder passed through, every
/// link followed and the file itself belong to root or to the user the run runs as, and the
/// folders and the file are writable by neither group nor others. A sticky folder (/tmp)
/// waives the write bits, never the owner; a group write bit is allowed where the group has no
/// member but the entry's owner (a user-private group). A refusal is "Path/File access error"
/// at the configuration's trust step, with a note saying whose the entry is and what to do.
class ConfigurationTrust final : public EntryCheck {
 public:
  explicit ConfigurationTrust(Platform& platform) : platform_(platform) {}
  void judge(const EntryStatus& entry) override;

 private:
  Platform& platform_;
};

}  // namespace corvwait
