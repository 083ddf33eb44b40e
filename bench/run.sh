#!/usr/bin/env bash
# Builds corvwait, the base generator, the floor program and the timer (Release), writes the
# benchmark bases afresh, and prints one table: for each base, warm and cold, the median wall
# times of `cat CORV.INX CORV.DAT`, of the floor (bench/floor.c: only the reads and writes no
# implementation can avoid) and of corvwait, the medians of their per-round ratios, corvwait's
# peak resident memory, the machine instructions per index record (callgrind), and which
# targets hold.
#
#   bash bench/run.sh [--runs N] [--cold-runs N] [--no-callgrind] [--build DIR] [--corvwait BINARY]
#                     [--cpus LIST]
#
# Cache states. Warm: each base is written by the generator, flushed to the disk, evicted from
# the page cache (posix_fadvise DONTNEED, checked with mincore) and read back once in one
# sequential pass, so that the kernel holds it the same way on every run of the script. Cold:
# both files are evicted again before every run of every program, and mincore tells what was
# still resident when the run started. The programs run with no shell in between
# (corvwait_time_runs), their order rotated from one round to the next.
# --corvwait times another build of corvwait (an older one, say) on the same bases. --cpus pins
# the timed programs to those processors (taskset), away from other work on a shared machine.
# Needs bash 5, CMake, Ninja, C and C++ compilers, perl, strace, GNU time (/usr/bin/time) and
# valgrind.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=11
cold_runs=7
callgrind=1
build=build/bench
binary=
cpus=
usage="usage: bash bench/run.sh [--runs N] [--cold-runs N] [--no-callgrind] [--build DIR] [--corvwait BINARY] [--cpus LIST]"
while (($#)); do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --cold-runs) cold_runs=$2; shift 2 ;;
    --no-callgrind) callgrind=0; shift ;;
    --build) build=$2; shift 2 ;;
    --corvwait) binary=$(realpath "$2"); shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
if ((BASH_VERSINFO[0] < 5)); then
  echo "bench/run.sh needs bash 5" >&2
  exit 2
fi
for tool in cmake ninja perl strace /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench/run.sh needs $tool" >&2; exit 2; }
done
if ((callgrind)) && ! command -v valgrind >/dev/null; then
  echo "bench/run.sh needs valgrind (or pass --no-callgrind)" >&2
  exit 2
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVWAIT_BENCH=ON \
  -DCORVWAIT_TESTS=OFF >/dev/null
cmake --build "$build" --target corvwait corvwait_make_base corvwait_floor corvwait_time_runs \
  >/dev/null
corvwait=${binary:-$(realpath "$build/corvwait")}
make_base=$(realpath "$build/corvwait_make_base")
floor=$(realpath "$build/corvwait_floor")
timer=$(realpath "$build/corvwait_time_runs")
pin=()
if [[ -n $cpus ]]; then
  command -v taskset >/dev/null || { echo "bench/run.sh needs taskset for --cpus" >&2; exit 2; }
  pin=(taskset -c "$cpus")
fi
plan_from_trace=$(realpath bench/plan_from_trace.pl)

# name | generator arguments
bases=(
  "1|--seed 1 --index-records 32767 --message-records 32767 --names 5000 --pass-one-in 1"
  "2|--seed 2 --index-records 1000000 --message-records 32767 --names 100000 --pass-one-in 1"
  "2p|--seed 2 --index-records 1000000 --message-records 32767 --names 100000 --pass-one-in 1 --caller-names 1"
  "3|--seed 3 --index-records 32767 --message-records 32767 --names 1000 --pass-one-in 10"
  "10m|--seed 10 --index-records 10000000 --message-records 32767 --names 100000 --board-one-in 20"
)
# Bases too large to count instructions on in reasonable time under callgrind.
no_callgrind_on=" 10m "

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# The timer's lines (round, program, microseconds, resident fraction) for program p: its times.
times_of() { awk -v p="$2" '$2 == p {print $3}' "$1"; }
# Per round, the time of program a over that of program b.
ratios_of() {
  awk -v a="$2" -v b="$3" '{t[$1, $2] = $3; r[$1] = 1} END {for (k in r) print t[k, a] / t[k, b]}' "$1"
}

printf '%s\n' "$corvwait ($(git describe --always --dirty 2>/dev/null || echo '?')), $(nproc) cores," \
  "$(uname -sr); warm: medians of $runs rounds, cold: of $cold_runs rounds; times in ms." \
  "Timed on processors ${cpus:-any}; load average at the start: $(cut -d ' ' -f 1-3 /proc/loadavg)."
echo
echo '| base | index records | warm cat / floor / corvwait | corvwait / floor | corvwait / cat | cold cat / floor / corvwait | corvwait / cat | corvwait / floor | resident at cold start | peak RSS (MiB) | instructions / index record | targets |'
echo '|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|'

notes=()
for entry in "${bases[@]}"; do
  name=${entry%%|*}
  args=${entry#*|}
  folder=$build/bases/$name
  rm -rf "$folder"
  mkdir -p "$folder"
  folder=$(realpath "$folder")
  # shellcheck disable=SC2086
  "$make_base" --out "$folder" $args
  records=$(($(stat -c %s "$folder/CORV.INX") / 79))
  cd "$folder"

  read -r evicted resident < <("$timer" prepare CORV.INX CORV.DAT)
  notes+=("base $name: written, flushed, evicted ($evicted of its pages left), read back in one pass ($resident resident)")
  "$corvwait" CORVWAIT.CFG >stdout.txt
  # What the floor replays: the reads and writes of a warm run of this corvwait.
  strace -y -s 1 -e trace=pread64,preadv2,write,ftruncate -o trace.txt "$corvwait" CORVWAIT.CFG \
    >stdout.txt
  perl "$plan_from_trace" trace.txt >floor.plan
  sizes=$(stat -c %s PLAIN.TXT COLOUR.TXT stdout.txt | tr '\n' ' ')
  "$floor" floor.plan >floor-stdout.txt
  if [[ $(stat -c %s PLAIN.TXT COLOUR.TXT floor-stdout.txt | tr '\n' ' ') != "$sizes" ]]; then
    echo "the floor does not write what corvwait writes on base $name" >&2
    exit 1
  fi

  programs=(-- /dev/null cat CORV.INX CORV.DAT -- stdout.txt "$corvwait" CORVWAIT.CFG
    -- floor-stdout.txt "$floor" floor.plan)
  "${pin[@]}" "$timer" time "$runs" warm CORV.INX CORV.DAT "${programs[@]}" >warm.txt
  "${pin[@]}" "$timer" time "$cold_runs" cold CORV.INX CORV.DAT "${programs[@]}" >cold.txt

  declare -A figure=()
  for state in warm cold; do
    for p in 0 1 2; do figure[$state$p]=$(times_of "$state.txt" "$p" | median); done
    figure[${state}_floor]=$(ratios_of "$state.txt" 1 2 | median)
    figure[${state}_cat]=$(ratios_of "$state.txt" 1 0 | median)
  done
  cold_resident=$(awk 'BEGIN {m = 0} $4 > m {m = $4} END {print m}' cold.txt)

  rss_kib=$(/usr/bin/time -f %M "$corvwait" CORVWAIT.CFG 2>&1 >stdout.txt | tail -n 1)
  per_record=-
  if ((callgrind)) && [[ $no_callgrind_on != *" $name "* ]]; then
    instructions=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$corvwait" \
      CORVWAIT.CFG 2>&1 >stdout.txt | sed -n 's/.*Collected : *\([0-9]*\).*/\1/p')
    per_record=$(awk -v i="$instructions" -v r="$records" 'BEGIN {printf "%.0f", i / r}')
  fi
  "$corvwait" CORVWAIT.CFG >stdout.txt  # The bulletins of corvwait, not of the floor, stay.
  cd - >/dev/null

  awk -v name="$name" -v records="$records" -v wc="${figure[warm0]}" -v wc2="${figure[warm1]}" \
    -v wf="${figure[warm2]}" -v wrf="${figure[warm_floor]}" -v wrc="${figure[warm_cat]}" \
    -v cc="${figure[cold0]}" -v cc2="${figure[cold1]}" -v cf="${figure[cold2]}" \
    -v crc="${figure[cold_cat]}" -v crf="${figure[cold_floor]}" -v res="$cold_resident" \
    -v rss="$rss_kib" -v per="$per_record" 'BEGIN {
      mib = rss / 1024
      # Targets: warm corvwait / floor, cold corvwait / cat, instructions, MiB (0: not set).
      tf = 0; tc = 0; ti = 0; tm = 0
      if (name == "1") { tf = 1.3; tc = 1.3; ti = 450; tm = 8 }
      if (name == "2" || name == "2p") { tf = 2.0; tc = 1.5; tm = 32 }
      if (name == "3") { tf = 1.3; tc = 1.5; ti = 200; tm = 8 }
      if (name == "10m") { tf = 1.4 }
      missed = ""
      if (tf && wrf > tf) missed = missed sprintf(" warm/floor %.2f > %.1f;", wrf, tf)
      if (tc && crc > tc) missed = missed sprintf(" cold/cat %.2f > %.1f;", crc, tc)
      if (ti && per != "-" && per + 0 > ti) missed = missed sprintf(" %d > %d instructions;", per, ti)
      if (tm && mib > tm) missed = missed sprintf(" %.1f > %d MiB;", mib, tm)
      verdict = missed == "" ? "all met" : "missed:" missed
      if (per == "-" && ti) verdict = verdict " (instructions not measured)"
      printf "| %s | %d | %.2f / %.2f / %.2f | %.2f | %.2f | %.2f / %.2f / %.2f | %.2f | %.2f | %.4f | %.1f | %s | %s |\n",
        name, records, wc / 1000, wf / 1000, wc2 / 1000, wrf, wrc, cc / 1000, cf / 1000,
        cc2 / 1000, crc, crf, res, mib, per, verdict
    }'
done

echo
echo 'Targets: base 1 warm corvwait/floor <= 1.3, cold corvwait/cat <= 1.3, <= 450 instructions per'
echo 'index record, <= 8 MiB; base 2 and its shared-prefix variant 2p warm corvwait/floor <= 2.0,'
echo 'cold corvwait/cat <= 1.5, <= 32 MiB; base 3 warm corvwait/floor <= 1.3, cold corvwait/cat'
echo '<= 1.5, <= 200 instructions, <= 8 MiB; 10m (10 million index records, one message record in'
echo '20 on the board, 100,000 names) warm corvwait/floor <= 1.4. Ratios are medians of the'
echo 'per-round ratios; instructions are not counted on 10m (callgrind would take minutes).'
echo
echo 'Cache states:'
printf '  %s\n' "${notes[@]}"
echo '  cold: both files evicted before every run of every program; "resident at cold start" is the'
echo '  largest fraction of their pages that mincore still found in the cache before a cold run.'
# Whether the disk under the bases is virtual: the machine, and the block device's driver.
virt=$(systemd-detect-virt 2>/dev/null || true)
source_device=$(df --output=source "$build/bases" 2>/dev/null | tail -n 1)
disk=$(lsblk -no PKNAME "$source_device" 2>/dev/null | head -n 1 || true)
[[ -n $disk ]] || disk=$(basename "$source_device")
device_path=$(readlink -f "/sys/block/$disk/device" 2>/dev/null || true)
vendor=$(cat "/sys/block/$disk/device/vendor" 2>/dev/null || true)
model=$(cat "/sys/block/$disk/device/model" 2>/dev/null || true)
if [[ $device_path == *virtio* || $vendor == 0x1af4 || $disk == vd* || $disk == xvd* ]]; then
  kind="a virtual disk (virtio)"
elif [[ $model == *QEMU* || $model == *VBOX* || $model == *"Virtual disk"* || $vendor == *VMware* ]]; then
  kind="a virtual disk ($model)"
elif [[ -n $device_path ]]; then
  kind="a disk that reports itself as ${vendor:-?} ${model:-?}"
else
  kind="a device this script cannot identify"
fi
echo "Disk: the bases lie on $source_device, $kind; machine: ${virt:-not known to systemd-detect-virt}."
echo "Bulletins and standard output of corvwait's last run are in $build/bases/N/ (PLAIN.TXT,"
echo 'COLOUR.TXT, stdout.txt); the per-run times in warm.txt and cold.txt there.'
