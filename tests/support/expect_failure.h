// Test helper: an action must end with one failure message.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/failure.h"

namespace corvwait {

/// Runs action and expects it to throw a Failure carrying message.
inline void expectFailure(const std::function<void()>& action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "expected the failure \"" << message << "\"";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.what(), message);
  }
}

}  // namespace corvwait
