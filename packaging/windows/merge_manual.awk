# Makes the roff source of the Windows manual: the manual page (the second file) with each
# section of the Windows sections (the first file) in place of the one of the same heading.
#
#   awk -f merge_manual.awk docs/corvwait-windows.man docs/corvwait.1 > corvwait-windows.1
#
# A section runs from its heading (.SH or .SS) to the next heading of either kind. A Windows
# section whose text is only the comment line `.\" left out` drops the section of the manual
# page, an .SH with its subsections. A heading of the Windows file that the manual page does
# not have ends this with status 1, so that a renamed section cannot leave stale text behind.
function isHeading(line) { return line ~ /^\.S[HS] / }

FNR == NR {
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
    print
    next
  }
  used[$0] = 1
  if (replacement[$0] == ".\\\" left out\n") {
    dropping = substr($0, 2, 2)
    next
  }
  print
  printf "%s", replacement[$0]
  replacing = 1
  next
}

!dropping && !replacing { print }

END {
  for (i = 1; i <= headings; ++i) {
    if (!(order[i] in used)) {
      print "merge_manual: the manual page has no section " order[i] > "/dev/stderr"
      failed = 1
    }
  }
  exit failed
}
