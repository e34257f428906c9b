#!/usr/bin/env bash
# tools/check-layers.sh [SOURCE_DIR]: fails when a file under src/ includes a
# file of a layer above its own. From the bottom up:
#   base      bytes by position, how a run fails, telling files apart
#   platform  the system calls, one folder per system
#   console   the console unit
#   level, graphics, bitmap   the subsystems (bitmap builds on the other two)
#   diff      two levels compared cell by cell
#   driver    the run and the command-line programs
#   web       the browser's entry
# A folder may include its own files and those of any layer below it.
set -euo pipefail

root=$(realpath "${1:-.}")
declare -A rank=([base]=0 [platform]=1 [console]=2 [level]=3 [graphics]=3 [bitmap]=4
                 [diff]=5 [driver]=6 [web]=7)
status=0
while IFS= read -r file; do
  relative=${file#"$root/src/"}
  folder=${relative%%/*}
  own=${rank[$folder]:-}
  if [ -z "$own" ]; then
    echo "$relative: in a folder that is no layer (src/$folder)"
    status=1
    continue
  fi
  while IFS= read -r included; do
    layer=${included%%/*}
    [ "$layer" = "$included" ] && continue  # not a path of src/
    theirs=${rank[$layer]:-}
    [ -z "$theirs" ] && continue            # a system or library header
    if [ "$layer" != "$folder" ] && [ "$theirs" -ge "$own" ]; then
      echo "$relative includes $included, of a layer not below $folder"
      status=1
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(find "$root/src" -name '*.h' -o -name '*.cc' | sort)
exit $status
