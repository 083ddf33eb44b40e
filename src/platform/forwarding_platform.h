// A platform that passes every call on to another, for wrappers that change a few calls (the
// dry run's looking opener, the tests' held pause and quiet console). A call added to Platform
// is forwarded here once, so no wrapper can silently miss it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace corvwait {

// Each override hands its arguments unchanged to the same call of one borrowed platform and
// returns what comes back. A subclass overrides just the calls it changes and reaches the
// unchanged behaviour through target(). Nothing is caught here, so a Failure from a refused open
// or a std::bad_alloc from a buffer passes straight to the caller.
class ForwardingPlatform : public Platform {
 public:
  // The target is borrowed, not owned, so it must outlive this object.
  explicit ForwardingPlatform(Platform& target) : target_(target) {}

  std::string commandTail() override { return target_.commandTail(); }
  std::optional<bool> hasDrive(char letter) override { return target_.hasDrive(letter); }
  bool findFile(std::string_view path) override { return target_.findFile(path); }
  // The caller's check goes along as it is, so the target's walk is judged by the caller's rules.
  // The File handed back is the target's own: its reads, writes and locks do not come through this
  // object.
  std::unique_ptr<File> openFile(std::string_view path, const OpenRequest& request,
                                 EntryCheck& check) override {
    return target_.openFile(path, request, check);
  }
  ReadOnlyWords readOnlyWords() override { return target_.readOnlyWords(); }
  std::optional<FileIdentity> identify(std::string_view path) override {
    return target_.identify(path);
  }
  std::vector<FileIdentity> standardFileIdentities() override {
    return target_.standardFileIdentities();
  }
  std::string absolutePath(std::string_view path) override { return target_.absolutePath(path); }
  std::uint32_t runningUser() override { return target_.runningUser(); }
  std::string userName(std::uint32_t user) override { return target_.userName(user); }
  std::string groupName(std::uint32_t group) override { return target_.groupName(group); }
  bool groupIsPrivateTo(std::uint32_t group, std::uint32_t owner) override {
    return target_.groupIsPrivateTo(group, owner);
  }
  std::optional<FileIdentity> standardStreamIdentity(StandardStream stream) override {
    return target_.standardStreamIdentity(stream);
  }
  void silenceStandardStream(StandardStream stream) override {
    target_.silenceStandardStream(stream);
  }
  std::unique_ptr<Buffer> allocateBuffer(std::size_t size) override {
    return target_.allocateBuffer(size);
  }
  bool outputIsTerminal() override { return target_.outputIsTerminal(); }
  std::optional<TerminalSize> outputTerminalSize() override { return target_.outputTerminalSize(); }
  bool keyboardIsTerminal() override { return target_.keyboardIsTerminal(); }
  void writeOutput(std::string_view bytes) override { target_.writeOutput(bytes); }
  void writeDiagnostic(std::string_view text) override { target_.writeDiagnostic(text); }
  void setScreenHeld(bool held) override { target_.setScreenHeld(held); }
  // An EndingSignalsHeld built on a wrapper sends true and later false through here; an override
  // that dropped the false would leave the target's signals held.
  void holdEndingSignals(bool held) override { target_.holdEndingSignals(held); }
  // Calls the target makes on itself while waiting reach its own methods, not a subclass's
  // overrides.
  void pauseForKey(int seconds) override { target_.pauseForKey(seconds); }
  void pause(int seconds) override { target_.pause(seconds); }
  void awaitKey() override { target_.awaitKey(); }

 protected:
  /// The platform every call goes to.
  Platform& target() const { return target_; }

 private:
  // Being a reference, it is fixed at construction and rules out assignment; a copy of the wrapper
  // shares the same target.
  Platform& target_;
};

}  // namespace corvwait
