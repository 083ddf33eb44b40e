/*
 * Keeps a list of armed faults and a log of calls; strike logs the call, runs the hook, then lets
 * the first matching fault that is due throw.
 */
#include "support/fake_faults.h"

#include <new>

#include "base/failure.h"

namespace corvwait {

void FakeFaults::arm(FakeCall call, std::string keyPart, std::string message, int skip,
                     bool outOfMemory) {
  faults_.push_back({call, std::move(keyPart), std::move(message), skip, outOfMemory});
}

void FakeFaults::strike(FakeCall call, const std::string& fileKey) {
  callsMade_.push_back({call, fileKey});
  if (callHook_) callHook_(callsMade_.back());
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->call != call || fileKey.find(it->keyPart) == std::string::npos) continue;
    // With skip 2, two matching calls pass and the third throws; the fault is then erased, so it
    // strikes once.
    if (it->skip-- > 0) continue;
    const std::string message = it->message;
    const bool outOfMemory = it->outOfMemory;
    faults_.erase(it);
    if (outOfMemory) throw std::bad_alloc();
    throw Failure(message);
  }
}

}  // namespace corvwait
