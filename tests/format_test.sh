#!/usr/bin/env bash
# tools/format.sh in a scratch git checkout of its own: which files it lays
# out and which it leaves, and what --check says. Run by ctest:
# format_test.sh SOURCE_DIR (CLANG_FORMAT names clang-format 14 or later).
set -uo pipefail

source_dir=$(realpath "${1:?usage: format_test.sh SOURCE_DIR}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

Fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

laid_out=$scratch/laid_out
crooked=$scratch/crooked
printf 'int Answer() { return 42; }\n' > "$laid_out"
printf 'int   Answer( ) {\nreturn 42 ;}\n' > "$crooked"
mkdir "$scratch/repo"
cd "$scratch/repo" || exit 1
git init -q .
mkdir -p src/deep tests tools bench docs
cp "$source_dir/.clang-format" .
cp "$source_dir/tools/format.sh" tools/
cp "$laid_out" src/deep/good.cc
cp "$crooked" src/deep/bad.h
cp "$crooked" tests/bad_test.cc
cp "$crooked" bench/bad_bench.cc
cp "$crooked" docs/outside.cc  # tracked, but in no folder of the code
cp "$crooked" tools/notes.txt  # not C++
git add .
cp "$crooked" src/untracked.cc  # not tracked

# --check: the tracked C++ files that differ, and nothing changed.
out=$(tools/format.sh --check 2> "$scratch/err")
status=$?
[ $status = 1 ] || Fail "--check exited $status, not 1"
[ "$out" = $'bench/bad_bench.cc\nsrc/deep/bad.h\ntests/bad_test.cc' ] || Fail "--check listed: $out"
grep -qF "tools/format.sh lays them out" "$scratch/err" || Fail "--check said: $(cat "$scratch/err")"
cmp -s src/deep/bad.h "$crooked" || Fail "--check changed src/deep/bad.h"

# Formatting: those files laid out, every other file as it was.
tools/format.sh > "$scratch/out" 2>&1 || Fail "format.sh failed: $(cat "$scratch/out")"
[ ! -s "$scratch/out" ] || Fail "format.sh printed: $(cat "$scratch/out")"
for file in src/deep/bad.h tests/bad_test.cc bench/bad_bench.cc src/deep/good.cc; do
  cmp -s "$file" "$laid_out" || Fail "$file reads: $(cat "$file")"
done
for file in docs/outside.cc tools/notes.txt src/untracked.cc; do
  cmp -s "$file" "$crooked" || Fail "$file was changed"
done

# Once laid out, --check passes in silence.
out=$(tools/format.sh --check 2>&1)
status=$?
[ $status = 0 ] || Fail "--check after formatting exited $status: $out"
[ -z "$out" ] || Fail "--check after formatting printed: $out"

# An option it does not know, and a clang-format it cannot run.
tools/format.sh --fix > /dev/null 2>&1
status=$?
[ $status = 2 ] || Fail "--fix exited $status, not 2"
CLANG_FORMAT=$scratch/none tools/format.sh --check > /dev/null 2> "$scratch/err"
status=$?
[ $status = 2 ] || Fail "a missing clang-format: exit status $status, not 2"
grep -qF "install clang-format 14 or later" "$scratch/err" || Fail "said: $(cat "$scratch/err")"

if [ $failures -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "every check passed"
