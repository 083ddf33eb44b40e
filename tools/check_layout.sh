#!/usr/bin/env bash
# Fails when an include crosses the rules between the source folders, or when a system header
# is included outside src/platform, so that the house stays as docs/architecture.md draws it:
#   base      includes nothing of corvwait's but base
#   platform  base
#   msgbase   base, platform
#   bulletin  base, platform, msgbase (the tally's table)
#   console   base, platform
#   run       everything
# A unit's test beside it may also use the test support (tests/support, "support/...").
set -euo pipefail
cd "$(dirname "$0")/.."

allowed() {
  case $1 in
    base) echo "base" ;;
    platform) echo "base platform" ;;
    msgbase) echo "base platform msgbase" ;;
    bulletin) echo "base platform msgbase bulletin" ;;
    console) echo "base platform console" ;;
    run) echo "base platform msgbase bulletin console run" ;;
    *) echo "" ;;
  esac
}

failed=0
while IFS= read -r file; do
  folder=$(cut -d/ -f2 <<<"$file")
  rooms=$(allowed "$folder")
  if [[ -z $rooms ]]; then
    echo "check_layout: $file is in a folder the rules do not know: src/$folder" >&2
    failed=1
    continue
  fi
  [[ $file == *_test.cc ]] && rooms+=" support"
  while IFS= read -r target; do
    room=${target%%/*}
    if [[ $target != */* || " $rooms " != *" $room "* ]]; then
      echo "check_layout: $file includes \"$target\", which src/$folder may not" >&2
      failed=1
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
  # System headers (the C library's, POSIX's, Windows') belong to the platform alone.
  if [[ $folder != platform ]]; then
    while IFS= read -r header; do
      case $header in
        gtest/* | gmock/*) [[ $file == *_test.cc ]] && continue ;;
      esac
      echo "check_layout: $file includes the system header <$header> outside src/platform" >&2
      failed=1
    done < <(sed -n 's/^#include <\([^>]*\.h\)>.*/\1/p' "$file")
  fi
done < <(find src -name '*.h' -o -name '*.cc' | sort)

if ((failed)); then
  echo "check_layout: the includes cross the layout's rules (see the top of tools/check_layout.sh)" >&2
  exit 1
fi
echo "check_layout: every include keeps to the layout's rules"
