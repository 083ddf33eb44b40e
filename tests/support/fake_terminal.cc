/*
 * Records diagnostics and ending-signal holds together with the standard output received by then,
 * so tests can check their order.
 */
#include "support/fake_terminal.h"

namespace corvwait {

void FakeTerminal::writeDiagnostic(std::string_view text) {
  if (silenced_.contains(2)) return;
  // Only the first line takes this snapshot; later ones leave it.
  if (errors_.empty()) outputBeforeErrors_ = output_;
  errors_.append("corvwait: ").append(text).append("\n");
}

void FakeTerminal::holdEndingSignals(bool held) {
  if (held == signalsHeld_) return;  // As on a real system, holds do not nest.
  signalsHeld_ = held;
  if (held) {
    signalHolds_.push_back({output_.size(), output_.size(), false});
    return;
  }
  signalHolds_.back().outputAtEnd = output_.size();
  signalHolds_.back().ended = true;
}

}  // namespace corvwait
