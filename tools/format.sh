#!/usr/bin/env bash
# tools/format.sh [--check]: lays out every C++ file that git tracks under
# src/, tests/, tools/ and bench/ as .clang-format says, in place. With
# --check it changes nothing, lists the files whose layout differs and exits
# 1 when there is any. CLANG_FORMAT names the program (default clang-format);
# it must be version 14 or later, whose layout .clang-format was tuned for.
set -euo pipefail

readonly Me=format.sh
cd "$(dirname "$0")/.."

check=no
case ${1:-} in
  --check) check=yes ;;
  "") ;;
  *)
    echo "usage: $0 [--check]" >&2
    exit 2
    ;;
esac

clang_format=${CLANG_FORMAT:-clang-format}
if ! version=$("$clang_format" --version 2> /dev/null); then
  echo "$Me: no $clang_format to run; install clang-format 14 or later, or name one in CLANG_FORMAT" >&2
  exit 2
fi
major=$(sed -n 's/.*clang-format version \([0-9][0-9]*\).*/\1/p' <<< "$version")
if [ -z "$major" ] || [ "$major" -lt 14 ]; then
  echo "$Me: $clang_format is not version 14 or later: $version" >&2
  exit 2
fi

files=()
while IFS= read -r -d '' file; do
  files+=("$file")
done < <(git ls-files -z -- 'src/*.h' 'src/*.cc' 'tests/*.h' 'tests/*.cc' 'tools/*.h' \
           'tools/*.cc' 'bench/*.h' 'bench/*.cc')
if [ ${#files[@]} -eq 0 ]; then
  echo "$Me: git lists no C++ file here; run it in the project's git checkout" >&2
  exit 2
fi

if [ $check = no ]; then
  "$clang_format" -i --style=file -- "${files[@]}"
  exit 0
fi

status=0
for file in "${files[@]}"; do
  if ! "$clang_format" --style=file -- "$file" | cmp -s - "$file"; then
    echo "$file"
    status=1
  fi
done
if [ $status -ne 0 ]; then
  echo "$Me: these files are not laid out as .clang-format says; tools/format.sh lays them out" >&2
fi
exit $status
