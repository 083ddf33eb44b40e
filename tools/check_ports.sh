#!/usr/bin/env bash
# Cross-builds corvwait for the other Linux targets with Debian's cross g++ (warnings as
# errors) and runs them under qemu-user: arm64 and armhf (the Raspberry Pi's 64-bit and 32-bit
# Raspberry Pi OS) and s390x (big-endian: no result may depend on the byte order of a word).
# For each target: the unit tests and the fuzz-corpus replays (CTest, under QEMU), the
# end-to-end tests that QEMU's user mode can show against `qemu-<arch> corvwait` (the harness
# of a native build, told the command by CORVWAIT_COMMAND), and the sample base, whose
# bulletins and standard output must be byte for byte those of the native program. Finally
# the Debian packages for arm64 and armhf: their names, architecture and dependencies, and
# lintian's verdict (no error, no warning).
#
# The test builds are linked statically (-DCORVWAIT_CROSS_STATIC=ON): a dynamic one needs
# `qemu-<arch> -L /usr/<triplet>` to find its loader and libraries, and -L redirects every
# absolute path that exists under that sysroot (/ and /usr among them), so that a run which
# looks at such a path would see the sysroot instead. A static program needs no -L: QEMU
# shows it the machine's own files. The packaged programs are linked dynamically, as on
# amd64, and are only built and checked here, not run.
#
# Needs g++-aarch64-linux-gnu, g++-arm-linux-gnueabihf, g++-s390x-linux-gnu, qemu-user,
# googletest (the source package, for /usr/src/googletest), dpkg-dev, file and lintian.
#
# Usage: tools/check_ports.sh [NATIVE-BUILD]   a native build whose corvwait and
#   corvwait_e2e_tests are built (.ci/run passes tools/check.sh's build/gcc); without it, one
#   is made in build/ports/native.
#   CORVWAIT_JOBS   build and test jobs (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
jobs=${CORVWAIT_JOBS:-$(nproc 2>/dev/null || echo 2)}
native=${1:-}
started_all=$SECONDS

# name, triplet, QEMU program, Debian architecture
targets=(
  "armhf arm-linux-gnueabihf qemu-arm armhf"
  "arm64 aarch64-linux-gnu qemu-aarch64 arm64"
  "s390x s390x-linux-gnu qemu-s390x s390x"
)
packaged=(armhf arm64)

# Runs one stage, says how long it took, and ends with the stage's status (so that a target
# that did not build is not tested).
stage() {
  local started=$SECONDS status=0
  "$@" || status=$?
  echo "== took $((SECONDS - started)) s: $*"
  return "$status"
}

failed=0
fail() {
  echo "check_ports: $*" >&2
  failed=1
}

build_native_harness() {
  native=$source_dir/build/ports/native
  echo "== build/ports/native (the end-to-end harness and the native program)"
  cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVWAIT_WERROR=ON \
    >/dev/null
  cmake --build "$native" -j "$jobs" --target corvwait corvwait_e2e_tests
}

# The static build of one target with its tests, in build/ports/<name>. Release, as the
# packages are: no debugger runs under QEMU here, and debugging information would only make
# the three builds slower.
build_tests() {
  local name=$1 triplet=$2
  echo "== build/ports/$name ($triplet-g++, static)"
  cmake -S . -B "build/ports/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCORVWAIT_WERROR=ON -DCMAKE_TOOLCHAIN_FILE="cmake/$triplet.cmake" \
    -DCORVWAIT_CROSS_STATIC=ON >/dev/null
  # GoogleTest's streaming listener calls getaddrinfo, which a static link warns of; nothing
  # here streams test results anywhere.
  cmake --build "build/ports/$name" -j "$jobs" 2>&1 |
    grep -v -e "Using 'getaddrinfo' in statically linked" -e 'in function .*MakeConnection' || true
  [[ -x build/ports/$name/corvwait_tests ]] || { fail "build/ports/$name did not build"; return 1; }
}

unit_tests() {
  local name=$1
  ctest --test-dir "build/ports/$name" -j "$jobs" --output-on-failure --timeout 300 ||
    fail "unit tests failed on $name"
}

# What QEMU's user mode can show as the machine would: all but the limits on data size and
# address space (RealFailures.MemoryRunningOutDuringTheScan, StartupMemory.*), which QEMU
# itself lives within, with its threads, its translation cache and the guest's address space,
# so that QEMU fails before the program can (the descriptor limits work: QEMU keeps none open
# past the program's start).
# Left out too: the wrapper's root cases (NightlyAsRoot.*), which copy the program where the
# folder's owner can run it; a foreign program runs only through QEMU from this build tree,
# which that owner may not enter, and the wrapper is a shell script, the same on every machine.
e2e_left_out='RealFailures.MemoryRunningOutDuringTheScan:StartupMemory.*:NightlyAsRoot.*'
# The wrapper and the manual's examples start the program by exec: for them a shell script
# stands in for it, which starts QEMU. The other tests run QEMU directly, as the script's
# shell would take a descriptor that the descriptor limits count.
e2e_by_exec='Nightly.*:Documentation.*'

end_to_end() {
  local name=$1 qemu=$3
  local program=$source_dir/build/ports/$name/corvwait
  local stand_in=$source_dir/build/ports/$name/corvwait-under-qemu
  printf '#!/bin/sh\nexec %q %q "$@"\n' "$qemu" "$program" >"$stand_in"
  chmod +x "$stand_in"
  CORVWAIT_COMMAND="$qemu $program" "$native/corvwait_e2e_tests" --gtest_brief=1 \
    --gtest_filter="-$e2e_left_out:$e2e_by_exec" </dev/null ||
    fail "end-to-end tests failed on $name"
  CORVWAIT_COMMAND=$stand_in "$native/corvwait_e2e_tests" --gtest_brief=1 \
    --gtest_filter="$e2e_by_exec" </dev/null ||
    fail "end-to-end tests of programs that exec corvwait failed on $name"
}

# The sample base run by the native program and under QEMU, each in a copy of its own,
# standard output redirected.
same_as_native() {
  local name=$1 qemu=$3
  local scratch
  scratch=$(mktemp -d)
  for side in native "$name"; do
    mkdir "$scratch/$side"
    cp examples/CORVWAIT.CFG examples/CORV.INX examples/CORV.DAT "$scratch/$side/"
  done
  (cd "$scratch/native" && "$native/corvwait" CORVWAIT.CFG >stdout.txt 2>/dev/null \
    </dev/null) || fail "the native run of the sample ended with $?"
  (cd "$scratch/$name" && "$qemu" "$source_dir/build/ports/$name/corvwait" CORVWAIT.CFG \
    >stdout.txt 2>/dev/null </dev/null) || fail "the $name run of the sample ended with $?"
  local file
  for file in $(cd "$scratch/native" && ls); do
    cmp -s "$scratch/native/$file" "$scratch/$name/$file" ||
      fail "$file differs between the native and the $name run"
  done
  [[ -s $scratch/native/BLT-PLN.TXT && -s $scratch/native/stdout.txt ]] ||
    fail "the sample run wrote no bulletin or no output"
  ((failed)) ||
    echo "the sample on $name: $(cd "$scratch/native" && ls | wc -l) files byte for byte alike"
  rm -rf "$scratch"
}

# The packaged program of one target, dynamically linked, without tests, and its package.
package() {
  local name=$1 triplet=$2 architecture=$4
  local build=build/ports/$name-package
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVWAIT_WERROR=ON \
    -DCORVWAIT_TESTS=OFF -DCMAKE_TOOLCHAIN_FILE="cmake/$triplet.cmake" >/dev/null
  cmake --build "$build" -j "$jobs" >/dev/null
  local scratch
  scratch=$(mktemp -d)
  (cd "$build" && cpack -G DEB -B "$scratch") >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack failed for $name"; rm -rf "$scratch"; return; }
  local version deb
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  deb=$scratch/corvwait_${version}_$architecture.deb
  if [[ ! -f $deb ]]; then
    fail "cpack made $(cd "$scratch" && ls ./*.deb 2>/dev/null | tr '\n' ' ')not $(basename "$deb")"
    rm -rf "$scratch"
    return
  fi
  [[ $(dpkg-deb -f "$deb" Architecture) == "$architecture" ]] ||
    fail "$name: Architecture: $(dpkg-deb -f "$deb" Architecture)"
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  for library in libc6 libstdc++6; do
    [[ ",$depends," =~ [,\ ]${library//+/\\+}[,\ ] ]] || fail "$name: Depends lacks $library: $depends"
  done
  [[ $depends != *-cross* ]] || fail "$name: Depends names a cross package: $depends"
  dpkg-deb -x "$deb" "$scratch/root"
  file -b "$scratch/root/usr/bin/corvwait" | grep -q 'dynamically linked' ||
    fail "$name: the packaged corvwait is not dynamically linked"
  lintian --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1 || true
  if grep -E '^[EW]: ' "$scratch/lintian.log" >&2; then fail "lintian reports errors or warnings on $name"; fi
  if grep -qE '^(Error|error|Can.t)|internal error' "$scratch/lintian.log"; then
    cat "$scratch/lintian.log" >&2
    fail "lintian did not check the $name package"
  fi
  echo "$(basename "$deb"): Depends: $depends"
  rm -rf "$scratch"
}

if [[ -z $native ]]; then
  stage build_native_harness
else
  [[ -x $native/corvwait && -x $native/corvwait_e2e_tests ]] ||
    { echo "check_ports: no built corvwait and corvwait_e2e_tests in $native" >&2; exit 1; }
  native=$(cd "$native" && pwd)
fi
for target in "${targets[@]}"; do
  # shellcheck disable=SC2086
  set -- $target
  stage build_tests "$@" || continue
  # Each of these records its own failure (fail) and the next one still runs.
  stage unit_tests "$@" || true
  stage end_to_end "$@" || true
  stage same_as_native "$@" || true
done
for target in "${targets[@]}"; do
  # shellcheck disable=SC2086
  set -- $target
  if [[ " ${packaged[*]} " == *" $1 "* ]]; then stage package "$@" || true; fi
done
echo "== took $((SECONDS - started_all)) s: the QEMU stage"
exit "$failed"
