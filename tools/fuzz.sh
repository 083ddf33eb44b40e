#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# in build/fuzz and runs each for a bounded time, starting from its committed corpus. Any
# finding (a crash, a failed check, a leak, a timeout) fails the script and leaves the input
# under build/fuzz/findings. New inputs go to build/fuzz/corpus, never into fuzz/corpus: to
# keep one as a regression case, minimise it and commit it under fuzz/corpus/<target>/.
#
#   CORVWAIT_FUZZ_SECONDS   seconds per target (default: 60 for each small target, 120 for run)
#   CORVWAIT_FUZZ_JOBS      build jobs (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build/fuzz
jobs=${CORVWAIT_FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
targets=(read_number configuration run)

echo "== $dir (clang++ -fsanitize=fuzzer,address,undefined)"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCORVWAIT_WERROR=ON -DCORVWAIT_SANITIZE=ON -DCORVWAIT_FUZZ=ON \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$dir" -j "$jobs" --target "${targets[@]/#/corvwait_fuzz_}"

mkdir -p "$dir/findings"
for target in "${targets[@]}"; do
  seconds=${CORVWAIT_FUZZ_SECONDS:-$([[ $target == run ]] && echo 120 || echo 60)}
  work="$dir/corpus/$target"
  mkdir -p "$work"
  echo "== fuzzing $target for ${seconds}s"
  # -max_len leaves room for a configuration and a few index and message records.
  if ! "$dir/corvwait_fuzz_$target" "$work" "fuzz/corpus/$target" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
      -print_final_stats=1 -artifact_prefix="$dir/findings/$target-" \
      >"$dir/$target.log" 2>&1; then
    tail -n 60 "$dir/$target.log"
    echo "fuzz: $target found a fault; the input is in $dir/findings/" >&2
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|new_units_added|peak_rss_mb)|^Done ' \
    "$dir/$target.log" || true
  echo "corpus: $(find "$work" -type f | wc -l) inputs in $work, $(find "fuzz/corpus/$target" -type f | wc -l) committed"
done
