#!/bin/sh
# Makes CORVWAIT.TXT, the manual of the Windows ZIP: the manual page with the Windows sections
# merged in (merge_manual.awk), set by groff as plain ASCII without overstrike, with CR LF.
#
#   sh manual_text.sh AWK GROFF SOURCE-DIR OUTPUT
set -eu
awk=$1
groff=$2
source_dir=$3
output=$4
merged=$output.1
set_text=$output.set
"$awk" -f "$source_dir/packaging/windows/merge_manual.awk" "$source_dir/docs/corvwait-windows.man" \
  "$source_dir/docs/corvwait.1" >"$merged"
"$groff" -man -Tascii -P-c -P-b -P-u "$merged" >"$set_text"
# What overstrike is left (a bullet) keeps its last character; then every line ends in CR LF.
LC_ALL=C sed -e 's/.\x08//g' -e 's/$/\r/' "$set_text" >"$output"
rm -f "$merged" "$set_text"
