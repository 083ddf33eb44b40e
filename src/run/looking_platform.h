// The dry run's opener: the platform as the run's own steps meet it when nothing may change.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/forwarding_platform.h"

namespace corvwait {

/// The platform with every file the run would create or write looked at instead: an open for
/// writing meets every rule and refusal that the run's own open meets, but creates, cuts,
/// locks and writes nothing (the lines handed to a bulletin are dropped; its lock is refused
/// as the run's would be when another process holds one); an existing file is read as it is,
/// and a missing one reads as the empty file a run would create. Nothing of the process (its
/// streams, the terminal, the signals, a pause) is changed, and standard output and error
/// take nothing: the dry run writes its report to the platform it looks through. Every
/// question goes to that platform.
class LookingPlatform final : public ForwardingPlatform {
 public:
  /// What a look at a file to be written found.
  struct Look {
    bool exists = false;                  ///< A file is there; otherwise a run would create it.
    std::optional<std::string> lockedBy;  ///< Who holds a lock on it, for a file only written.
  };

  explicit LookingPlatform(Platform& real) : ForwardingPlatform(real) {}

  /// What the last file opened for writing was found to be; nothing before the look or when
  /// it failed.
  const std::optional<Look>& lastLook() const { return lastLook_; }
  void forgetLastLook() { lastLook_.reset(); }

  std::unique_ptr<File> openFile(std::string_view path, const OpenRequest& request,
                                 EntryCheck& check) override;
  void silenceStandardStream(StandardStream) override {}
  bool outputIsTerminal() override { return false; }
  std::optional<TerminalSize> outputTerminalSize() override { return std::nullopt; }
  bool keyboardIsTerminal() override { return false; }
  void writeOutput(std::string_view) override {}
  void writeDiagnostic(std::string_view) override {}
  void setScreenHeld(bool) override {}
  void holdEndingSignals(bool) override {}
  void pauseForKey(int) override {}
  void pause(int) override {}
  void awaitKey() override {}

 private:
  /// The identity the file a run would create at path gets for this dry run, the same for
  /// every spelling of it: its folder's identity and its name. Apart from every real file's.
  FileIdentity wouldCreate(std::string_view path);

  std::optional<Look> lastLook_;
  std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>> created_;
};

}  // namespace corvwait
