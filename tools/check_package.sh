#!/usr/bin/env bash
# Checks what a sysop gets: the files that `cmake --install` puts under a prefix, the Debian
# package that CPack makes (its control fields, owners, modes and files, and lintian's verdict:
# no error, no warning), and the manual pages, which must render without a single groff
# warning and give mandoc -Tlint nothing above STYLE.
# Usage: tools/check_package.sh [BUILD-FOLDER]   (default build/gcc; it must be built)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/gcc}
[[ -x $build/corvwait ]] || { echo "check_package: no built corvwait in $build" >&2; exit 1; }
build=$(cd "$build" && pwd)
source_dir=$(pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failed=0
fail() {
  echo "check_package: $*" >&2
  failed=1
}

# Every entry under a root, folders with a trailing slash, in byte order.
list_tree() {
  (cd "$1" && find . -mindepth 1 \( -type d -printf '%P/\n' \) -o \( ! -type d -printf '%P\n' \)) |
    LC_ALL=C sort
}

# The installed tree, relative to its prefix (the package has it under usr/), in byte order.
expected_tree() {
  local p=$1
  {
    [[ -z $p ]] || echo "$p"
    printf '%s\n' "${p}bin/" "${p}bin/corvwait" "${p}bin/corvwait-nightly" "${p}share/" \
      "${p}share/doc/" "${p}share/doc/corvwait/" "${p}share/doc/corvwait/CORV.DAT" \
      "${p}share/doc/corvwait/CORV.INX" "${p}share/doc/corvwait/CORVWAIT.CFG" \
      "${p}share/doc/corvwait/changelog.gz" "${p}share/doc/corvwait/copyright" \
      "${p}share/doc/corvwait/scheduling.md" "${p}share/doc/corvwait/examples/" \
      "${p}share/doc/corvwait/examples/corvwait@.service" \
      "${p}share/doc/corvwait/examples/corvwait@.timer" \
      "${p}share/man/" "${p}share/man/man1/" "${p}share/man/man1/corvwait-nightly.1.gz" \
      "${p}share/man/man1/corvwait.1.gz"
  } | LC_ALL=C sort
}

check_tree() {
  local what=$1 root=$2 prefix=$3
  if ! diff -u --label "expected $what" --label "$what" <(expected_tree "$prefix") \
    <(list_tree "$root"); then
    fail "$what holds other files than expected"
  fi
}

# The documents and samples arrive byte for byte; the program is there and runs.
check_contents() {
  local what=$1 prefix=$2
  local page
  for page in corvwait corvwait-nightly; do
    cmp -s "$source_dir/docs/$page.1" <(gzip -dc "$prefix/share/man/man1/$page.1.gz") ||
      fail "$what: the manual page $page.1.gz differs from docs/$page.1"
  done
  # gzip -9n: the best compression, and neither a file name nor a time stamp in the header.
  local compressed
  for compressed in "$prefix"/share/man/man1/*.gz "$prefix/share/doc/corvwait/changelog.gz"; do
    [[ $(od -An -tx1 -j3 -N5 "$compressed" | tr -d ' ') == 0000000000 ]] ||
      fail "$what: $compressed has a file name or a time stamp in its gzip header"
    [[ $(od -An -tx1 -j8 -N1 "$compressed" | tr -d ' ') == 02 ]] ||
      fail "$what: $compressed is not compressed with gzip -9"
  done
  grep -qx 'License: Expat' "$prefix/share/doc/corvwait/copyright" &&
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
      "$prefix/share/doc/corvwait/copyright" ||
    fail "$what: copyright is not in the machine-readable format"
  for sample in CORVWAIT.CFG CORV.INX CORV.DAT; do
    cmp -s "$source_dir/examples/$sample" "$prefix/share/doc/corvwait/$sample" ||
      fail "$what: $sample differs from examples/$sample"
  done
  [[ -x $prefix/bin/corvwait ]] || fail "$what: bin/corvwait is not executable"
  [[ -x $prefix/bin/corvwait-nightly ]] || fail "$what: bin/corvwait-nightly is not executable"
  grep -qxF "ExecStart=$3/bin/corvwait-nightly %f" \
    "$prefix/share/doc/corvwait/examples/corvwait@.service" ||
    fail "$what: corvwait@.service does not run $3/bin/corvwait-nightly"
  local run=$scratch/run-$what
  mkdir "$run"
  cp "$prefix"/share/doc/corvwait/{CORVWAIT.CFG,CORV.INX,CORV.DAT} "$run"/
  local status=0
  (cd "$run" && "$prefix/bin/corvwait" CORVWAIT.CFG </dev/null >run.log 2>&1) || status=$?
  [[ $status == 0 ]] || fail "$what: corvwait on the sample files ended with status $status"
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || fail "no project version in $build/CMakeCache.txt"

echo "== cmake --install"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
  { cat "$scratch/install.log"; fail "cmake --install failed"; exit 1; }
check_tree "installed tree" "$prefix" ""
check_contents installed "$prefix" "$prefix"

# An instance of the units, as a board's folder makes it, against the installed wrapper.
echo "== systemd-analyze verify"
if command -v systemd-analyze >/dev/null; then
  units=$scratch/units
  mkdir "$units"
  instance=$(systemd-escape --path "$scratch/run-installed")
  for kind in service timer; do
    cp "$prefix/share/doc/corvwait/examples/corvwait@.$kind" "$units/corvwait@$instance.$kind"
  done
  systemd-analyze verify --man=no "$units/corvwait@$instance.service" \
    "$units/corvwait@$instance.timer" >"$scratch/verify.log" 2>&1 ||
    { cat "$scratch/verify.log" >&2; fail "systemd-analyze verify refuses the units"; }
else
  echo "(no systemd-analyze here: the units are not verified)"
fi

# The service ships sandboxed, while the wrapper can still become the door folder's owner
# (setuid and setgroups allowed, CAP_SETUID and CAP_SETGID kept) and write in that folder.
echo "== the service's sandbox"
service=$prefix/share/doc/corvwait/examples/corvwait@.service
for directive in 'CapabilityBoundingSet=CAP_SETUID CAP_SETGID' 'ProtectSystem=strict' \
  'ReadWritePaths=%f' 'NoNewPrivileges=yes' 'PrivateTmp=yes' 'PrivateDevices=yes' \
  'ProtectHome=read-only' 'SystemCallFilter=@system-service' 'RestrictSUIDSGID=yes'; do
  grep -qxF "$directive" "$service" || fail "corvwait@.service lacks $directive"
done
if grep -nE '^(User|DynamicUser|PrivateUsers)=|^SystemCallFilter=~.*(@privileged|@setuid|set(res|re)?[ug]id|setgroups)' \
  "$service" >&2; then
  fail "corvwait@.service keeps the wrapper from becoming the folder's owner"
fi
if command -v systemd-analyze >/dev/null; then
  # At most 4.0 ("OK" and better); the figure is printed for the record.
  systemd-analyze security --offline=true "$units/corvwait@$instance.service" \
    >"$scratch/security.log" 2>&1 ||
    { cat "$scratch/security.log" >&2; fail "systemd-analyze security failed"; }
  exposure=$(sed -n 's/.*Overall exposure level for .*: \([0-9.]*\).*/\1/p' "$scratch/security.log")
  echo "overall exposure: ${exposure:-none}"
  awk -v e="${exposure:-99}" 'BEGIN { exit !(e <= 4.0) }' ||
    { cat "$scratch/security.log" >&2; fail "corvwait@.service is exposed ${exposure:-?} (> 4.0)"; }
else
  echo "(no systemd-analyze here: the sandbox's rating is not checked)"
fi

echo "== cpack -G DEB"
(cd "$build" && cpack -G DEB -B "$scratch/cpack") >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack failed"; exit 1; }
mapfile -t packages < <(find "$scratch/cpack" -maxdepth 1 -name '*.deb')
if ((${#packages[@]} != 1)); then
  fail "cpack made ${#packages[@]} packages, not one"
  exit 1
fi
deb=${packages[0]}
architecture=$(dpkg --print-architecture)
[[ $(basename "$deb") == "corvwait_${version}_${architecture}.deb" ]] ||
  fail "package file is called $(basename "$deb")"
field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == corvwait ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version), not $version"
[[ $(field Architecture) == "$architecture" ]] || fail "Architecture: $(field Architecture)"
[[ $(field Section) == utils ]] || fail "Section: $(field Section)"
[[ $(field Maintainer) =~ ^[^\<\>]+\ \<[^\<\>@\ ]+@[^\<\>@\ ]+\>$ ]] ||
  fail "Maintainer is not Name <address>: $(field Maintainer)"
[[ -n $(field Description) ]] || fail "no Description"
depends=$(field Depends)
for library in libc6 libstdc++6; do
  [[ ",$depends," =~ [,\ ]${library//+/\\+}[,\ ] ]] || fail "Depends lacks $library: $depends"
done
# Owned by root, the program executable by all, everything else readable by all.
while read -r mode owner _ _ _ name; do
  [[ $owner == root/root ]] || fail "$name is owned by $owner"
  case $name in
    */) expected=drwxr-xr-x ;;
    ./usr/bin/corvwait | ./usr/bin/corvwait-nightly) expected=-rwxr-xr-x ;;
    *) expected=-rw-r--r-- ;;
  esac
  [[ $mode == "$expected" ]] || fail "$name has mode $mode, not $expected"
done < <(dpkg-deb --contents "$deb")
root=$scratch/root
dpkg -x "$deb" "$root"
check_tree "package" "$root" "usr/"
check_contents package "$root/usr" /usr

echo "== lintian"
# Errors and warnings fail the check; information tags (I:) and the note that lintian runs
# as root do not.
lintian --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1 || true
if grep -E '^[EW]: ' "$scratch/lintian.log" >&2; then fail "lintian reports errors or warnings"; fi
if grep -qE '^(Error|error|Can.t)|internal error' "$scratch/lintian.log"; then
  cat "$scratch/lintian.log" >&2
  fail "lintian did not check the package"
fi

for page in docs/corvwait.1 docs/corvwait-nightly.1; do
  echo "== groff -man -ww $page"
  groff -man -Tutf8 -ww -z "$page" 2>"$scratch/groff.log" || fail "groff failed on $page"
  if [[ -s $scratch/groff.log ]]; then
    cat "$scratch/groff.log" >&2
    fail "groff warns about $page"
  fi
  echo "== mandoc -Tlint $page"
  # STYLE (such as lines longer than 80 bytes) is allowed; WARNING, ERROR and worse are not.
  mandoc -Tlint "$page" >"$scratch/mandoc.log" 2>&1 || true
  if grep -vE ': STYLE: ' "$scratch/mandoc.log" | grep . >&2; then
    fail "mandoc -Tlint reports more than STYLE on $page"
  fi
done
# Every message of the failure report is explained on the page; a header that holds none (moved,
# renamed, written differently) fails rather than letting the loop check nothing.
messages=0
while IFS= read -r message; do
  messages=$((messages + 1))
  grep -qF -- "$message" docs/corvwait.1 || fail "docs/corvwait.1 does not explain \"$message\""
done < <(sed -n 's/^inline constexpr const char\* k[A-Za-z]* = "\(.*\)";$/\1/p' src/base/failure.h)
((messages > 0)) || fail "no failure messages found in src/base/failure.h"

if ((failed)); then
  echo "check_package: FAILED" >&2
  exit 1
fi
echo "check_package: install tree, Debian package and manual page are as expected"
