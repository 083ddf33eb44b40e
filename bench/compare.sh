#!/usr/bin/env bash
# Runs two corvwait binaries on the same generated bases and checks that they agree byte for
# byte: both bulletins, standard output (the whole countdown and any failure report) and the
# exit status. Used to show that a faster corvwait writes exactly what the one before it did.
#
#   bash bench/compare.sh OLD-CORVWAIT NEW-CORVWAIT [--make-base PATH] [--work DIR]
#
# The bases: the five of bench/run.sh, one with records past the end of CORV.DAT and message
# records off the board, and two with a "Bad record number" (early and late); each is run
# under two configurations (logon names with ANSI codes; alt names with @X codes and no
# screen clearing).
set -euo pipefail
cd "$(dirname "$0")/.."

if (($# < 2)); then
  echo "usage: bash bench/compare.sh OLD-CORVWAIT NEW-CORVWAIT [--make-base PATH] [--work DIR]" >&2
  exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
shift 2
make_base=build/bench/corvwait_make_base
work=build/bench/compare
while (($#)); do
  case $1 in
    --make-base) make_base=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
make_base=$(realpath "$make_base")
mkdir -p "$work"
work=$(realpath "$work")

bases=(
  "1|--seed 1 --index-records 32767 --message-records 32767 --names 5000"
  "2|--seed 2 --index-records 1000000 --message-records 32767 --names 100000"
  "2p|--seed 2 --index-records 1000000 --message-records 32767 --names 100000 --caller-names 1"
  "3|--seed 3 --index-records 32767 --message-records 32767 --names 1000 --pass-one-in 10"
  "10m|--seed 10 --index-records 10000000 --message-records 32767 --names 100000 --board-one-in 20"
  "past-end|--seed 4 --index-records 50000 --message-records 20000 --highest-number 32767 --names 3000 --pass-one-in 2 --off-board-one-in 3"
  "bad-late|--seed 5 --index-records 50000 --message-records 32767 --names 3000 --pass-one-in 3 --bad-number-at 40000"
  "bad-first|--seed 6 --index-records 5000 --message-records 5000 --names 100 --bad-number-at 1"
)

failures=0
for entry in "${bases[@]}"; do
  name=${entry%%|*}
  args=${entry#*|}
  base=$work/$name
  mkdir -p "$base"
  if [[ ! -f $base/STAMP || $(cat "$base/STAMP") != "$args" ]]; then
    # shellcheck disable=SC2086
    "$make_base" --out "$base" $args
    echo "$args" >"$base/STAMP"
    # Alt names, @X codes, no screen clearing, page length 12.
    printf '%s\r\n\r\n\r\n\r\nPLAIN.TXT\r\nCOLOUR.TXT\r\nY\r\n12\r\n2\r\nN\r\n' \
      "Corvanta Main Board" >"$base/ALTNAMES.CFG"
  fi
  for configuration in CORVWAIT.CFG ALTNAMES.CFG; do
    for which in old new; do
      run=$base/run-$which
      rm -rf "$run"
      mkdir -p "$run"
      ln -s ../CORV.INX ../CORV.DAT "../$configuration" "$run/"
      binary=$old
      [[ $which == new ]] && binary=$new
      status=0
      (cd "$run" && "$binary" "$configuration" >stdout.txt) || status=$?
      echo "$status" >"$run/status.txt"
    done
    verdict=same
    for file in PLAIN.TXT COLOUR.TXT stdout.txt status.txt; do
      if ! cmp -s "$base/run-old/$file" "$base/run-new/$file"; then
        verdict="DIFFERENT ($file)"
        failures=$((failures + 1))
        break
      fi
    done
    printf '%-10s %-13s exit %s, stdout %9d bytes, plain %8d, colour %8d: %s\n' "$name" \
      "$configuration" "$(cat "$base/run-new/status.txt")" "$(stat -c %s "$base/run-new/stdout.txt")" \
      "$(stat -c %s "$base/run-new/PLAIN.TXT" 2>/dev/null || echo 0)" \
      "$(stat -c %s "$base/run-new/COLOUR.TXT" 2>/dev/null || echo 0)" "$verdict"
  done
done
((failures == 0)) || { echo "$failures runs differ" >&2; exit 1; }
echo "all runs agree byte for byte"
