// What the fuzz targets share: a check that stops the run loudly, so that libFuzzer (or the
// corpus replay) reports the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace corvwait::fuzz {

/// Aborts with `what` when `ok` is false.
inline void check(bool ok, std::string_view what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace corvwait::fuzz
