#!/usr/bin/env bash
# The manual page of lev2bmp-diff: groff, where it is at hand, formats it
# without a warning, and the text that the Windows zip holds keeps no markup
# and has every section. Run by ctest: diff_manual_test.sh SOURCE_DIR [GROFF]
set -euo pipefail

source_dir=$(realpath "${1:?usage: diff_manual_test.sh SOURCE_DIR [GROFF]}")
groff=${2:-}
page="$source_dir/docs/lev2bmp-diff.1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if [ -n "$groff" ]; then
  warnings=$("$groff" -man -Tutf8 -ww -z "$page" 2>&1) || { echo "groff fails on $page"; exit 1; }
  [ -z "$warnings" ] || { echo "groff finds fault with $page:"; echo "$warnings"; exit 1; }
fi
"${CMAKE:-cmake}" -DMANUAL="$page" -DOUTPUT="$scratch/page.txt" -DGROFF= \
    -P "$source_dir/cmake/manual_text.cmake"
if grep -nE '^[.'\'']|\\[(*&efs"-]|[[:cntrl:]]' "$scratch/page.txt"; then
  echo "markup is left in the text of $page (lines above)"
  exit 1
fi
for heading in NAME SYNOPSIS DESCRIPTION OPTIONS OUTPUT "EXIT STATUS" DIAGNOSTICS EXAMPLES; do
  grep -qx "$heading" "$scratch/page.txt" || { echo "no heading $heading in $page"; exit 1; }
done
# Every line kind the program prints is described.
for line in "size W1 H1 W2 H2" "only old X Y W H" "only new X Y W H" "X Y tile OLD NEW" \
            "X Y code OLD NEW" "X Y pixels"; do
  grep -q "$line" "$scratch/page.txt" || { echo "$page does not describe '$line'"; exit 1; }
done
