/*
 * Keeps one global step that nested scopes set and restore, stamps it into each failure built
 * without an explicit step, and formats it as the report's address.
 */
#include "base/failure.h"

#include <exception>
#include <utility>

namespace corvwait {
namespace {
Step current = Step::kStart;  // The run is one thread; the step is global like the run itself.
}

StepScope::StepScope(Step step)
    : previous_(current), exceptionsAtEntry_(std::uncaught_exceptions()) {
  current = step;
}

StepScope::~StepScope() {
  // A higher count than at entry means an exception is leaving this scope; comparing with zero
  // instead would leave the step unrestored in scopes that end normally during unwinding.
  if (std::uncaught_exceptions() == exceptionsAtEntry_) current = previous_;
}

Step currentStep() { return current; }

void resetCurrentStep() { current = Step::kStart; }

Failure::Failure(const std::string& message) : Failure(message, current) {}
Failure::Failure(const std::string& message, Step step)
    : std::runtime_error(message), step_(step) {}
Failure::Failure(const std::string& message, std::string note)
    : std::runtime_error(message), step_(current), note_(std::move(note)) {}

std::array<char, 9> stepAddress(Step step) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const auto value = static_cast<std::uint32_t>(step);
  std::array<char, 9> text;
  text[4] = ':';
  for (int i = 0; i < 8; ++i) {
    const auto digit = (value >> (28 - 4 * i)) & 0xFu;
    // Skips index 4, the colon: 0x20000040 becomes 2000:0040.
    text[static_cast<std::size_t>(i < 4 ? i : i + 1)] = kDigits[digit];
  }
  return text;
}

std::string Failure::addressText() const {
  const auto address = stepAddress(step_);
  // The array has no terminating zero, so the length must be passed.
  return std::string(address.data(), address.size());
}

}  // namespace corvwait
