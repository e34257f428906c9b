#!/usr/bin/env bash
# cmake/manual_text.cmake, the manual as text for the Windows zip: its own
# formatting, used where there is no groff, must leave no markup behind and
# keep every word of the page, in groff's order where groff is at hand to say
# what that is. Run by ctest: manual_text_test.sh SOURCE_DIR [GROFF]
set -euo pipefail

source_dir=$(realpath "${1:?usage: manual_text_test.sh SOURCE_DIR [GROFF]}")
groff=${2:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
Format() {
  "${CMAKE:-cmake}" -DMANUAL="$source_dir/docs/lev2bmp.1" -DOUTPUT="$scratch/$1" "${@:2}" \
        -P "$source_dir/cmake/manual_text.cmake"
}

Format own.txt -DGROFF=
# A backslash the page shows as text (\e) is no markup: only escapes are.
if grep -nE '^[.'\'']|\\[(*&efs"-]|[[:cntrl:]]' "$scratch/own.txt"; then
  echo "markup is left in the manual formatted without groff (lines above)"
  exit 1
fi
for heading in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" DIAGNOSTICS EXAMPLES; do
  grep -qx "$heading" "$scratch/own.txt" || { echo "no heading $heading"; exit 1; }
done

Format crlf.txt -DGROFF= -DCRLF=ON
cmp -s <(sed 's/$/\r/' "$scratch/own.txt") "$scratch/crlf.txt" || {
  echo "CRLF=ON does not end every line, and only them, with CR LF"
  exit 1
}

if [ -n "$groff" ]; then
  Format groff.txt -DGROFF="$groff"
  Words() { tr -s ' \n' '\n\n' < "$1"; }
  if ! diff <(Words "$scratch/groff.txt") <(Words "$scratch/own.txt") > "$scratch/diff"; then
    echo "the words of the manual formatted without groff differ from groff's (< groff, > own):"
    head -n 40 "$scratch/diff"
    exit 1
  fi
fi

# The Windows wording: the passages for Windows in place of the POSIX ones,
# groff's words again where groff is at hand, and nothing of a POSIX shell.
Format windows.txt -DGROFF= -DWINDOWS=ON
for word in '/dev/null' 'xargs' 'SIGINT' 'SIGKILL'; do
  grep -qF -- "$word" "$scratch/own.txt" || { echo "the POSIX text lacks $word"; exit 1; }
  if grep -qF -- "$word" "$scratch/windows.txt"; then
    echo "the Windows text speaks of $word"
    exit 1
  fi
done
for word in '> nul' 'ForEach-Object' 'Ctrl-C' '0xC000013A' 'maps\level07.ab2' 'README.txt'; do
  grep -qF -- "$word" "$scratch/windows.txt" || { echo "the Windows text lacks $word"; exit 1; }
  if grep -qF -- "$word" "$scratch/own.txt"; then
    echo "the POSIX text speaks of $word"
    exit 1
  fi
done
if [ -n "$groff" ]; then
  Format groff-windows.txt -DGROFF="$groff" -DWINDOWS=ON
  if ! diff <(Words "$scratch/groff-windows.txt") <(Words "$scratch/windows.txt") > "$scratch/diff"; then
    echo "the Windows words formatted without groff differ from groff's (< groff, > own):"
    head -n 40 "$scratch/diff"
    exit 1
  fi
  # man shows the POSIX passages: the page read as it is gives the POSIX text.
  "$groff" -man -Tutf8 -P-cbou -rHY=0 "$source_dir/docs/lev2bmp.1" > "$scratch/man.txt"
  cmp -s "$scratch/man.txt" "$scratch/groff.txt" || {
    echo "the page as man shows it is not the POSIX text"
    exit 1
  }
fi
[ -z "$(ls "$scratch" | grep '\.page$')" ] || { echo "the chosen page was left behind"; exit 1; }
