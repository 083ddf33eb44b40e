#!/usr/bin/env bash
# Builds corvwait and runs it on a copy of the sample message base in scratch/demo, then shows
# the plain bulletin it wrote. The colour bulletin lies beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVWAIT_TESTS=OFF >/dev/null
cmake --build build/demo -j "$jobs" --target corvwait

demo=scratch/demo
rm -rf "$demo"
mkdir -p "$demo"
cp examples/CORV.INX examples/CORV.DAT examples/CORVWAIT.CFG "$demo"
corvwait=$PWD/build/demo/corvwait

status=0
(cd "$demo" && "$corvwait" CORVWAIT.CFG >corvwait.log) || status=$?
echo "corvwait ended with exit status $status; its screen output is in $demo/corvwait.log"
echo "== $demo/BLT-PLN.TXT (the plain bulletin; BLT-CLR.TXT beside it has the colour codes)"
# The bulletin's lines end in CR LF, and with clearing switched on a page starts with ESC [2J.
tr -d '\r' <"$demo/BLT-PLN.TXT" | sed 's/\x1b\[2J//'
exit "$status"
