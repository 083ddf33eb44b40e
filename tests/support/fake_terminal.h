// The terminal and keyboard part of the fake platform: standard output and error in memory,
// whether each is a terminal, the pauses and key waits made, the screen's and the ending
// signals' holds. FakePlatform adds the file system on top.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace corvwait {

/// One hold of the ending signals as the run made it, with how much standard output had
/// received when it began and when it ended.
struct FakeSignalHold {
  std::size_t outputAtStart = 0;
  std::size_t outputAtEnd = 0;
  bool ended = false;  ///< It was let go again.
};

class FakeTerminal : public Platform {
 public:
  // --- setting the scene ---------------------------------------------------------------
  /// Whether standard output is a terminal and the keyboard counts as one.
  void setTerminals(bool output, bool input) {
    outputTerminal_ = output;
    inputTerminal_ = input;
  }
  /// The window size that the output terminal reports; 80 by 25 unless set, nothing for none.
  void setTerminalSize(std::optional<TerminalSize> size) { terminalSize_ = size; }

  // --- looking at the outcome ----------------------------------------------------------
  /// Everything written to standard output.
  const std::string& output() const { return output_; }
  /// Everything written to standard error.
  const std::string& errorOutput() const { return errors_; }
  /// What standard output had received when standard error got its first line.
  const std::string& outputBeforeErrors() const { return outputBeforeErrors_; }
  /// What standard output had received when the run last paused or waited for a key.
  const std::string& outputAtLastWait() const { return outputAtLastWait_; }
  /// The pauses made, in seconds.
  const std::vector<int>& pauses() const { return pauses_; }
  /// The plain pauses made, in seconds, during which no key was looked for.
  const std::vector<int>& plainPauses() const { return plainPauses_; }
  /// How often the failure path's key wait ran.
  int keyWaits() const { return keyWaits_; }
  /// Whether the terminal is marked as held by the screen (cursor hidden).
  bool screenHeld() const { return screenHeld_; }
  /// Whether the ending signals are held now.
  bool signalsHeld() const { return signalsHeld_; }
  /// Every hold of the ending signals, in order.
  const std::vector<FakeSignalHold>& signalHolds() const { return signalHolds_; }
  /// Whether the run pointed standard output (1) or error (2) at the null device.
  bool silenced(int descriptor) const { return silenced_.contains(descriptor); }

  // --- Platform ------------------------------------------------------------------------
  void silenceStandardStream(StandardStream stream) override {
    silenced_.insert(stream == StandardStream::kOutput ? 1 : 2);
  }
  bool outputIsTerminal() override { return outputTerminal_; }
  std::optional<TerminalSize> outputTerminalSize() override {
    return outputTerminal_ ? terminalSize_ : std::nullopt;
  }
  bool keyboardIsTerminal() override { return inputTerminal_; }
  void writeOutput(std::string_view bytes) override {
    if (!silenced_.contains(1)) output_.append(bytes);
  }
  void writeDiagnostic(std::string_view text) override;
  void setScreenHeld(bool held) override { screenHeld_ = held; }
  void holdEndingSignals(bool held) override;
  void pauseForKey(int seconds) override {
    pauses_.push_back(seconds);
    outputAtLastWait_ = output_;
  }
  void pause(int seconds) override {
    plainPauses_.push_back(seconds);
    outputAtLastWait_ = output_;
  }
  void awaitKey() override {
    ++keyWaits_;
    outputAtLastWait_ = output_;
  }

 private:
  std::string output_;
  std::string errors_;
  std::string outputBeforeErrors_;
  std::string outputAtLastWait_;
  bool outputTerminal_ = false;
  std::optional<TerminalSize> terminalSize_ = TerminalSize{80, 25};
  bool inputTerminal_ = false;
  bool screenHeld_ = false;
  bool signalsHeld_ = false;
  std::vector<FakeSignalHold> signalHolds_;
  std::vector<int> pauses_;
  std::vector<int> plainPauses_;
  int keyWaits_ = 0;
  std::set<int> silenced_;
};

}  // namespace corvwait
