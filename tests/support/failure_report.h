// Test helper: the failure report as a run ends its standard output with it.
#pragma once

#include <string>

namespace corvwait::testing {

/// The report's line, with the line end before it and after it.
inline std::string failureReport(const std::string& message, const std::string& address) {
  return "\r\n" + message + " in module CORVWAIT at address " + address + "\r\n";
}

}  // namespace corvwait::testing
