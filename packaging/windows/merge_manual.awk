# Makes the roff source of the Windows manual: the manual page (the second file) with each
# section of the Windows sections (the first file) in place of the one of the same heading,
# then the Windows file's replacements made in the text.
#
#   awk -f merge_manual.awk docs/corvwait-windows.man docs/corvwait.1 > corvwait-windows.1
#
# A section runs from its heading (.SH or .SS) to the next heading of either kind. A Windows
# section whose text is only the comment line `.\" left out` drops the section of the manual
# page, an .SH with its subsections. A replacement, before the first heading of the Windows
# file, is the block
#   .\" replace
#   (lines of the manual page, one after the other)
#   .\" with
#   (the lines that take their place)
#   .\" end
# A heading or a replaced text that the manual page does not have ends this with status 1,
# so that a renamed section or a reworded sentence cannot leave stale text behind.
function isHeading(line) { return line ~ /^\.S[HS] / }

FNR == NR {
  if ($0 == ".\\\" replace") { block = "old"; old[++replacements] = ""; next }
  if ($0 == ".\\\" with") { block = "new"; new[replacements] = ""; next }
  if ($0 == ".\\\" end") { block = ""; next }
  if (block == "old") { old[replacements] = old[replacements] $0 "\n"; next }
  if (block == "new") { new[replacements] = new[replacements] $0 "\n"; next }
  if (isHeading($0)) {
    heading = $0
    order[++headings] = heading
    replacement[heading] = ""
  } else if (heading != "") {
    replacement[heading] = replacement[heading] $0 "\n"
  }
  next
}

isHeading($0) {
  if (dropping == "SH" && $0 ~ /^\.SS /) next
  dropping = ""
  replacing = 0
  if (!($0 in replacement)) {
    text = text $0 "\n"
    next
  }
  used[$0] = 1
  if (replacement[$0] == ".\\\" left out\n") {
    dropping = substr($0, 2, 2)
    next
  }
  text = text $0 "\n" replacement[$0]
  replacing = 1
  next
}

!dropping && !replacing { text = text $0 "\n" }

END {
  for (i = 1; i <= headings; ++i) {
    if (!(order[i] in used)) {
      print "merge_manual: the manual page has no section " order[i] > "/dev/stderr"
      failed = 1
    }
  }
  for (i = 1; i <= replacements; ++i) {
    at = index(text, old[i])
    if (at == 0) {
      printf "merge_manual: the manual page no longer reads\n%s", old[i] > "/dev/stderr"
      failed = 1
      continue
    }
    text = substr(text, 1, at - 1) new[i] substr(text, at + length(old[i]))
  }
  if (failed) exit 1
  printf "%s", text
}
