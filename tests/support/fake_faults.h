// The fake platform's call recorder and fault injector: every call that a fault can strike is
// recorded, and a fault armed for a call on a file throws when that call comes.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace corvwait {

/// The calls that a test can make fail, each on the file it names; kAllocateBuffer names
/// none, so that only an empty pathPart matches it.
enum class FakeCall {
  kOpen,            ///< Opening a file (openFile, once its links are followed).
  kCreate,          ///< Creating a missing file in openFile.
  kRead,            ///< File::readAt.
  kSize,            ///< File::size.
  kWrite,           ///< File::write.
  kTruncate,        ///< File::truncate.
  kLock,            ///< File::lock.
  kUnlock,          ///< File::unlock.
  kIdentity,        ///< File::identity of an open file.
  kIdentify,        ///< Platform::identify of a path.
  kFindFile,        ///< Platform::findFile of a path.
  kAllocateBuffer,  ///< Platform::allocateBuffer.
};

/// A call that a fault can strike, as the fake platform met it: which one, on which file.
struct FakeCallMade {
  FakeCall call;
  std::string fileKey;  ///< The file's path as the fake keys it (upper case, '/'); empty for none.
  friend bool operator==(const FakeCallMade&, const FakeCallMade&) = default;
};

class FakeFaults {
 public:
  /// The next matching call on a file whose key holds keyPart fails with message, after skip
  /// matching calls that succeed; outOfMemory makes it throw std::bad_alloc instead.
  void arm(FakeCall call, std::string keyPart, std::string message, int skip, bool outOfMemory);
  /// Records the call and throws when a fault is armed for it.
  void strike(FakeCall call, const std::string& fileKey);
  /// Called at every call recorded, to let a test look at the run meanwhile.
  void onCall(std::function<void(const FakeCallMade& call)> hook) { callHook_ = std::move(hook); }
  /// Every call recorded, in order, faulted ones included.
  const std::vector<FakeCallMade>& callsMade() const { return callsMade_; }

 private:
  struct Fault {
    FakeCall call;
    std::string keyPart;
    std::string message;
    int skip;
    bool outOfMemory;
  };

  std::vector<Fault> faults_;
  std::vector<FakeCallMade> callsMade_;
  std::function<void(const FakeCallMade&)> callHook_;
};

}  // namespace corvwait
