#!/usr/bin/env bash
# Cross-builds corvwait.exe with mingw-w64 (warnings as errors) in build/windows and runs, under
# Wine: the unit tests and the fuzz-corpus replays (CTest), then the end-to-end tests that make
# sense on Windows against `wine corvwait.exe` (the harness of a native build, told the command
# by CORVWAIT_COMMAND), then two checks of its own: the sample base gives the same bulletins
# and standard output natively and under Wine, and a bulletin that corvwait.exe holds locked
# is refused to the native program and left whole (the other way round is in the end-to-end
# subset: a Linux process holds an fcntl lock while corvwait.exe runs), and the console-API
# drawing of Windows 7 and 8.1 in a tmux pane. Finally the ZIP.
#
# Needs g++-mingw-w64-x86-64-posix, mingw-w64-x86-64-dev, wine, wine64, googletest (the
# source package, for /usr/src/googletest), groff (the manual), libxml2-utils (xmllint) and
# tmux (the console-API test).
#
#   CORVWAIT_JOBS   build and test jobs (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
jobs=${CORVWAIT_JOBS:-$(nproc 2>/dev/null || echo 2)}
windows=build/windows
native=build/windows-e2e

stage() {
  local started=$SECONDS
  "$@"
  echo "== took $((SECONDS - started)) s: $*"
}

# One Wine prefix for the whole check, served by one persistent wineserver: each program then
# starts in some 50 ms instead of seconds.
export WINEPREFIX=$source_dir/$windows/wine-prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
server_started=0
finish() {
  ((server_started)) && wineserver -k 2>/dev/null || true
}
trap finish EXIT

build_windows() {
  echo "== $windows (x86_64-w64-mingw32-g++-posix, static)"
  cmake -S . -B "$windows" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVWAIT_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
  cmake --build "$windows" -j "$jobs"
}

start_wine() {
  # The server first, so that the prefix's first start (wineboot) runs on it too.
  wineserver -p </dev/null >/dev/null 2>&1 || true
  server_started=1
  wineboot -i >/dev/null 2>&1 </dev/null
}

unit_tests() {
  # A test program now and then fails to start at all (no output, 0.00 s) in the first tests
  # after the server came up; a second try tells that apart from a test that fails.
  ctest --test-dir "$windows" -j "$jobs" --output-on-failure --timeout 120 \
    --repeat until-pass:2
}

build_native_harness() {
  echo "== $native (the end-to-end harness and the native program)"
  cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVWAIT_WERROR=ON \
    >/dev/null
  cmake --build "$native" -j "$jobs" --target corvwait corvwait_e2e_tests
}

# What Windows has as POSIX does: the command line, runs, redirected output, locks and other
# processes, hostile names, refused files. Left out: terminals, signals and job control (the
# console is another thing), descriptor, size and memory limits (Wine itself meets them: a
# file-size limit kills it with SIGXFSZ), links, FIFOs and devices of POSIX's file system.
e2e_subset=CommandLine.*:Run.*:RedirectedOutput.*:Concurrency.*:HostileNames.*
e2e_subset+=:RealFailures.Refused*:RealFailures.ALock*:RealFailures.ReadOnlyFilesAreRefusedEvenToRoot
e2e_subset+=-Run.AFullMediumLeavesAPrefixOfTheBulletin

end_to_end() {
  CORVWAIT_COMMAND="wine $source_dir/$windows/corvwait.exe" \
    "$native/corvwait_e2e_tests" --gtest_brief=1 --gtest_filter="$e2e_subset" </dev/null
}

# The screen drawn through the console API, as on Windows 7 and 8.1 (a program built for the
# tests that never tries virtual-terminal mode), on Wine's console in a tmux pane: the console
# mode given back before the notes. Wine's keyboard and its rendering of escape sequences keep
# the other terminal tests out.
console_api() {
  CORVWAIT_COMMAND="wine $source_dir/$windows/corvwait_console_api.exe" \
    "$native/corvwait_e2e_tests" --gtest_brief=1 \
    --gtest_filter=Terminal.ANoteAfterABoxStartsBelowItAndWrapsWhole </dev/null
}

failed=0
fail() {
  echo "check_windows: $*" >&2
  failed=1
}

# The sample base run by both programs, each in a copy of its own, standard output redirected.
same_as_native() {
  local scratch
  scratch=$(mktemp -d)
  for side in native windows; do
    mkdir "$scratch/$side"
    cp examples/CORVWAIT.CFG examples/CORV.INX examples/CORV.DAT "$scratch/$side/"
  done
  (cd "$scratch/native" && "$source_dir/$native/corvwait" CORVWAIT.CFG >stdout.txt 2>/dev/null) ||
    fail "the native run of the sample ended with $?"
  (cd "$scratch/windows" &&
    wine "$source_dir/$windows/corvwait.exe" CORVWAIT.CFG >stdout.txt 2>/dev/null </dev/null) ||
    fail "the Windows run of the sample ended with $?"
  local name
  for name in $(cd "$scratch/native" && ls); do
    cmp -s "$scratch/native/$name" "$scratch/windows/$name" ||
      fail "$name differs between the native and the Windows run"
  done
  [[ -s $scratch/native/BLT-PLN.TXT && -s $scratch/native/stdout.txt ]] ||
    fail "the sample run wrote no bulletin or no output"
  ((failed)) || echo "the sample: $(cd "$scratch/native" && ls | wc -l) files byte for byte alike"
  rm -rf "$scratch"
}

# corvwait.exe holds both bulletins locked through the two seconds' pause of a run with no
# messages; the native program, started meanwhile, must be refused and leave them as they are.
lock_held_by_windows() {
  local scratch
  scratch=$(mktemp -d)
  cp examples/CORVWAIT.CFG "$scratch/"
  : >"$scratch/CORV.INX"
  : >"$scratch/CORV.DAT"
  printf 'last night\r\n' >"$scratch/BLT-PLN.TXT"
  (cd "$scratch" && exec wine "$source_dir/$windows/corvwait.exe" CORVWAIT.CFG \
    >windows.txt 2>/dev/null </dev/null) &
  local holder=$!
  sleep 1
  local before status=0
  before=$(od -c "$scratch/BLT-PLN.TXT")
  (cd "$scratch" && "$source_dir/$native/corvwait" CORVWAIT.CFG >native.txt 2>/dev/null) ||
    status=$?
  [[ $(od -c "$scratch/BLT-PLN.TXT") == "$before" ]] ||
    fail "the native run changed a bulletin that corvwait.exe held"
  wait "$holder" || fail "the Windows run that held the lock ended with $?"
  ((status == 255)) || fail "the native run ended with $status, not 255"
  grep -q 'Permission denied in module CORVWAIT at address 3000:0020' "$scratch/native.txt" ||
    fail "the native run did not report the lock: $(tr -d '\r' <"$scratch/native.txt" | tail -n 2)"
  ((failed)) || echo "a lock of corvwait.exe: the native run was refused, the bulletin left whole"
  rm -rf "$scratch"
}

package() {
  local zip
  zip=$(cd "$windows" && cpack -G ZIP >/dev/null && ls corvwait-*-windows-x86_64.zip)
  echo "$zip"
  zip_contents "$windows/$zip"
}

# What the sysop unpacks: every text file with CR LF line ends and without overstrike, a
# README.TXT that names every file, a Task Scheduler task that parses and names the program
# and its folder, and a corvwait.exe with the project's version and its manifest whose help
# points to the manual beside it.
zip_contents() {
  local scratch version folder path name
  scratch=$(mktemp -d)
  (cd "$scratch" && cmake -E tar xf "$source_dir/$1")
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$windows/CMakeCache.txt")
  folder=$scratch/corvwait-$version-windows-x86_64
  [[ -f $folder/README.TXT && -f $folder/corvwait.exe ]] || {
    fail "the ZIP has no folder corvwait-$version-windows-x86_64 with README.TXT and corvwait.exe"
    rm -rf "$scratch"
    return
  }
  for path in "$folder"/*; do
    name=${path##*/}
    grep -qF "$name" "$folder/README.TXT" || fail "README.TXT does not name $name"
    case $name in
      *.exe | *.INX | *.DAT) continue ;;
    esac
    # A line feed without a carriage return before it, a last line without a line end, or a
    # backspace (the overstrike of bold, underline and bullets).
    if LC_ALL=C grep -q $'\b' "$path"; then fail "$name holds overstrike (backspaces)"; fi
    if LC_ALL=C grep -qv $'\r$' "$path" || [[ -n $(tail -c 1 "$path" | tr -d '\n') ]]; then
      fail "$name has a line that does not end in CR LF"
    fi
  done
  local task=$folder/corvwait-task.xml
  xmllint --noout "$task" || fail "corvwait-task.xml is not well-formed XML"
  grep -q '<Command>[^<]*cmd.exe</Command>' "$task" && grep -q 'corvwait.exe' "$task" &&
    grep -q '<WorkingDirectory>[^<]' "$task" && grep -q '<LogonType>S4U</LogonType>' "$task" ||
    fail "corvwait-task.xml does not run corvwait.exe in a working folder as S4U"
  # The resource section: a version resource (type 16) and a manifest (type 24).
  local program=$folder/corvwait.exe resources=$scratch/resources.bin
  local types
  types=$(x86_64-w64-mingw32-objdump -p "$program" |
    sed -n '/The .rsrc Resource Directory/,/^$/s/^0[0-9a-f]*   Entry: ID: \(0x[0-9a-f]*\).*/\1/p')
  [[ $types == *0x000010* ]] || fail "corvwait.exe has no version resource"
  [[ $types == *0x000018* ]] || fail "corvwait.exe has no manifest"
  x86_64-w64-mingw32-objcopy -O binary --only-section=.rsrc "$program" "$resources"
  local key
  for key in FileVersion ProductVersion; do
    [[ $(x86_64-w64-mingw32-strings -el "$resources" | grep -x -A1 "$key" | tail -n 1) == "$version" ]] ||
      fail "corvwait.exe's $key is not $version"
  done
  LC_ALL=C grep -aq '<longPathAware[^>]*>true</longPathAware>' "$resources" ||
    fail "corvwait.exe's manifest does not declare longPathAware"
  wine "$program" --help </dev/null 2>/dev/null | grep -q 'See CORVWAIT\.TXT\.' ||
    fail "corvwait.exe --help does not point to CORVWAIT.TXT"
  ((failed)) || echo "the ZIP: $(ls "$folder" | wc -l) files; text in CR LF, all named in README.TXT;" \
    "corvwait.exe $version, long-path aware"
  rm -rf "$scratch"
}

stage build_windows
stage start_wine
stage unit_tests
stage build_native_harness
stage end_to_end
stage console_api
stage same_as_native
stage lock_held_by_windows
stage package
exit "$failed"
