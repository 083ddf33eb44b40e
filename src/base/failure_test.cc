#include "base/failure.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace corvwait {
namespace {

TEST(Failure, AddressNamesTheInnermostStep) {
  StepScope outer(Step::kReadConfiguration);
  {
    StepScope inner(Step::kOpenIndex);
    EXPECT_EQ(Failure("x").addressText(), "2000:0010");
  }
  EXPECT_EQ(Failure("x").addressText(), "1000:0020");
  // A scope left by an exception keeps its step for whoever catches it.
  try {
    StepScope failing(Step::kLockColourBulletin);
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
    EXPECT_EQ(currentStep(), Step::kLockColourBulletin);
  }
}

}  // namespace
}  // namespace corvwait
