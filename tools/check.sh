#!/usr/bin/env bash
# Builds corvwait with gcc and with clang (warnings as errors) and once more under
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test in each build.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

build_and_test() {
  local dir=$1 compiler=$2
  shift 2
  echo "== $dir ($compiler $*)"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$compiler" \
    -DCORVWAIT_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 120
}

build_and_test build/gcc g++
build_and_test build/clang clang++
build_and_test build/sanitize clang++ -DCORVWAIT_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
bash tools/check_package.sh build/gcc
bash tools/fuzz.sh
