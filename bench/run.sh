#!/usr/bin/env bash
# Builds corvwait and the base generator (Release), makes the three benchmark bases, and
# prints one table: corvwait's median wall time against `cat CORV.INX CORV.DAT > /dev/null`
# on the same warm files (the two alternated over several runs), their ratio, corvwait's
# peak resident memory, and the machine instructions per index record (callgrind).
#
#   bash bench/run.sh [--runs N] [--no-callgrind] [--build DIR] [--corvwait BINARY]
#
# --corvwait times another build of corvwait (an older one, say) on the same bases.
# Needs bash 5, CMake, Ninja, a C++ compiler, GNU time (/usr/bin/time) and valgrind.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=11
callgrind=1
build=build/bench
binary=
while (($#)); do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --no-callgrind) callgrind=0; shift ;;
    --build) build=$2; shift 2 ;;
    --corvwait) binary=$(realpath "$2"); shift 2 ;;
    *)
      echo "usage: bash bench/run.sh [--runs N] [--no-callgrind] [--build DIR] [--corvwait BINARY]" >&2
      exit 2
      ;;
  esac
done
if ((BASH_VERSINFO[0] < 5)); then
  echo "bench/run.sh needs bash 5 (for EPOCHREALTIME)" >&2
  exit 2
fi
for tool in cmake ninja /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench/run.sh needs $tool" >&2; exit 2; }
done
if ((callgrind)) && ! command -v valgrind >/dev/null; then
  echo "bench/run.sh needs valgrind (or pass --no-callgrind)" >&2
  exit 2
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVWAIT_BENCH=ON \
  -DCORVWAIT_TESTS=OFF >/dev/null
cmake --build "$build" --target corvwait corvwait_make_base >/dev/null
corvwait=${binary:-$(realpath "$build/corvwait")}
make_base=$(realpath "$build/corvwait_make_base")

# name | generator arguments
bases=(
  "1|--seed 1 --index-records 32767 --message-records 32767 --names 5000 --pass-one-in 1"
  "2|--seed 2 --index-records 1000000 --message-records 32767 --names 100000 --pass-one-in 1"
  "3|--seed 3 --index-records 32767 --message-records 32767 --names 1000 --pass-one-in 10"
)

now_us() { local t=$EPOCHREALTIME; echo "${t/[.,]/}"; }

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

printf '%s\n' "$corvwait ($(git describe --always --dirty 2>/dev/null || echo '?')), $(nproc) cores," \
  "$(uname -sr), $runs alternated runs per base, medians of wall time:"
echo
echo '| base | index records | cat (ms) | corvwait (ms) | ratio | peak RSS (MiB) | instructions / index record | targets |'
echo '|---|---:|---:|---:|---:|---:|---:|---|'

for entry in "${bases[@]}"; do
  name=${entry%%|*}
  args=${entry#*|}
  folder=$build/bases/$name
  mkdir -p "$folder"
  folder=$(realpath "$folder")
  # The generator is deterministic: a base is made again only when its arguments change.
  if [[ ! -f $folder/STAMP || $(cat "$folder/STAMP") != "$args" ]]; then
    # shellcheck disable=SC2086
    "$make_base" --out "$folder" $args
    echo "$args" >"$folder/STAMP"
  fi
  records=$(($(stat -c %s "$folder/CORV.INX") / 79))
  cd "$folder"

  # Warm both files and the program.
  cat CORV.INX CORV.DAT >/dev/null
  "$corvwait" CORVWAIT.CFG >stdout.txt

  cat_times=()
  corvwait_times=()
  for ((run = 0; run < runs; run++)); do
    start=$(now_us)
    cat CORV.INX CORV.DAT >/dev/null
    end=$(now_us)
    cat_times+=($((end - start)))
    start=$(now_us)
    status=0
    "$corvwait" CORVWAIT.CFG >stdout.txt || status=$?
    end=$(now_us)
    corvwait_times+=($((end - start)))
    if ((status != 0)); then
      echo "corvwait ended with status $status on base $name" >&2
      exit 1
    fi
  done
  cat_us=$(printf '%s\n' "${cat_times[@]}" | median)
  corvwait_us=$(printf '%s\n' "${corvwait_times[@]}" | median)

  rss_kib=$(/usr/bin/time -f %M "$corvwait" CORVWAIT.CFG 2>&1 >stdout.txt | tail -n 1)

  per_record=-
  if ((callgrind)); then
    instructions=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$corvwait" \
      CORVWAIT.CFG 2>&1 >stdout.txt | sed -n 's/.*Collected : *\([0-9]*\).*/\1/p')
    per_record=$(awk -v i="$instructions" -v r="$records" 'BEGIN {printf "%.0f", i / r}')
  fi
  cd - >/dev/null

  awk -v name="$name" -v records="$records" -v c="$cat_us" -v w="$corvwait_us" \
    -v rss="$rss_kib" -v per="$per_record" 'BEGIN {
      ratio = w / c
      mib = rss / 1024
      if (name == 1) verdict = (ratio <= 2.0 && mib <= 8) ? "met" : "missed"
      if (name == 2) verdict = (per == "-") ? (mib <= 32 ? "RSS met" : "missed") \
                                             : ((per + 0 <= 300 && mib <= 32) ? "met" : "missed")
      if (name == 3) verdict = ratio <= 1.0 ? "met" : "missed"
      printf "| %s | %d | %.2f | %.2f | %.2f | %.1f | %s | %s |\n",
        name, records, c / 1000, w / 1000, ratio, mib, per, verdict
    }'
done

echo
echo 'Targets: base 1 ratio <= 2.0 and RSS <= 8 MiB; base 2 <= 300 instructions per index record'
echo 'and RSS <= 32 MiB; base 3 ratio <= 1.0. Bulletins and standard output of the last run are'
echo "in $build/bases/N/ (PLAIN.TXT, COLOUR.TXT, stdout.txt)."
