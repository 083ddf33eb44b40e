#!/usr/bin/env bash
# Checks the layout's include rules and the sources' format (clang-format 14, the reference);
# builds corvwait with gcc and with clang (warnings as errors) and once more under
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test in each build; then
# checks the package and fuzzes each target for a bounded time (tools/fuzz.sh).
#
#   CORVWAIT_JOBS   build and test jobs (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${CORVWAIT_JOBS:-$(nproc 2>/dev/null || echo 2)}
export CORVWAIT_FUZZ_JOBS=${CORVWAIT_FUZZ_JOBS:-$jobs}

# Runs one stage and says how long it took.
stage() {
  local started=$SECONDS
  "$@"
  echo "== took $((SECONDS - started)) s: $*"
}

build_and_test() {
  local dir=$1 compiler=$2
  shift 2
  echo "== $dir ($compiler $*)"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$compiler" \
    -DCORVWAIT_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 120
}

# Every C++ source as clang-format lays it out.
check_format() {
  find src tests fuzz bench \( -name '*.cc' -o -name '*.h' \) -print0 |
    xargs -0 clang-format --dry-run -Werror
}

stage bash tools/check_layout.sh
stage check_format
stage build_and_test build/gcc g++
stage build_and_test build/clang clang++
stage build_and_test build/sanitize clang++ -DCORVWAIT_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
stage bash tools/check_package.sh build/gcc
stage bash tools/fuzz.sh
