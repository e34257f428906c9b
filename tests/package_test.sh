#!/usr/bin/env bash
# make test-package: unpacks each package that make package left and runs what
# it holds, as a user who installs it would.
#
#   tests/package_test.sh PACKAGES BUILD SITE
#
# PACKAGES is make package's folder; BUILD the plain build, whose lev2bmp and
# sample_levels give the level and the bitmap and output to expect; SITE make
# web's site. The Windows program runs under Wine in WINEPREFIX.
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 PACKAGES BUILD SITE" >&2
  exit 2
fi
packages=$(realpath "$1")
build=$(realpath "$2")
site=$(realpath "$3")
source=$(realpath "$(dirname "$0")/..")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

Fail() {
  echo "package test: $*" >&2
  exit 1
}

# What the packages must match: the plain build's run on a sample level.
"$build/tools/sample_levels" "$scratch/levels" > /dev/null
(cd "$scratch/levels" && "$build/lev2bmp" LEVEL01.SM1 > ../expected.out && mv LEVEL01.BMP ../expected.bmp)
rm -f "$scratch/levels/TEMP.000"

# Converts the sample level with a packaged program in a copy of the level set;
# the bitmap and standard output must be the plain build's, byte for byte.
ConvertsLikeTheBuild() {
  local label=$1
  shift
  rm -rf "$scratch/run"
  cp -r "$scratch/levels" "$scratch/run"
  (cd "$scratch/run" && "$@" LEVEL01.SM1 > ../run.out) || Fail "$label: the run failed"
  cmp -s "$scratch/run/LEVEL01.BMP" "$scratch/expected.bmp" ||
      Fail "$label: the bitmap differs from the plain build's"
  cmp -s "$scratch/run.out" "$scratch/expected.out" ||
      Fail "$label: the output differs from the plain build's"
  [ ! -e "$scratch/run/TEMP.000" ] || Fail "$label: TEMP.000 was left behind"
}

# The files a folder holds, one path a line, in byte order.
FilesOf() {
  (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
}

shopt -s nullglob
debs=("$packages"/*.deb)
windows=("$packages"/*-win64.zip)
web=("$packages"/*-web.zip)
[ ${#debs[@]} -eq 1 ] && [ ${#windows[@]} -eq 1 ] && [ ${#web[@]} -eq 1 ] ||
    Fail "expected one .deb, one -win64.zip and one -web.zip in $packages, found: $(ls "$packages")"
[ "$(ls "$packages" | wc -l)" -eq 3 ] || Fail "more than the three packages in $packages: $(ls "$packages")"

# The .deb: the program and its compressed manual page, the C library declared.
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* ]] || Fail "the .deb declares no dependency on the C library: '$depends'"
dpkg-deb -x "$deb" "$scratch/root"
[ "$(FilesOf "$scratch/root")" = $'usr/bin/lev2bmp\nusr/bin/lev2bmp-diff\nusr/share/man/man1/lev2bmp-diff.1.gz\nusr/share/man/man1/lev2bmp.1.gz' ] ||
    Fail "the .deb holds: $(FilesOf "$scratch/root")"
[ "$("$scratch/root/usr/bin/lev2bmp" --version)" = "lev2bmp $version" ] ||
    Fail "the .deb's lev2bmp --version does not say lev2bmp $version"
gzip -dc "$scratch/root/usr/share/man/man1/lev2bmp.1.gz" | cmp -s - "$source/docs/lev2bmp.1" ||
    Fail "the .deb's manual page is not docs/lev2bmp.1"
ConvertsLikeTheBuild ".deb" "$scratch/root/usr/bin/lev2bmp"
[ "$("$scratch/root/usr/bin/lev2bmp-diff" --version)" = "lev2bmp-diff $version" ] ||
    Fail "the .deb's lev2bmp-diff --version does not say lev2bmp-diff $version"

# The Windows zip: one folder with the program and its manual as text.
mkdir "$scratch/windows"
(cd "$scratch/windows" && cmake -E tar xf "${windows[0]}")
folder=$(basename "${windows[0]}" .zip)
[ "$(FilesOf "$scratch/windows")" = "$folder/lev2bmp-diff.exe"$'\n'"$folder/lev2bmp-diff.txt"$'\n'"$folder/lev2bmp.exe"$'\n'"$folder/lev2bmp.txt" ] ||
    Fail "the Windows zip holds: $(FilesOf "$scratch/windows")"
manual="$scratch/windows/$folder/lev2bmp.txt"
grep -q $'^SYNOPSIS\r$' "$manual" || Fail "the Windows zip's manual has no SYNOPSIS line ending in CR LF"
if grep -q $'[^\r]$' "$manual"; then Fail "a line of the Windows zip's manual ends without CR"; fi
export WINEPREFIX=${WINEPREFIX:-$scratch/wine-prefix} WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES=mscoree,mshtml=
ConvertsLikeTheBuild "Windows zip" wine "$scratch/windows/$folder/lev2bmp.exe"

# The site's zip: make web's site, file for file.
mkdir "$scratch/web"
(cd "$scratch/web" && cmake -E tar xf "${web[0]}")
folder=$(basename "${web[0]}" .zip)
diff -r "$site" "$scratch/web/$folder" > /dev/null || Fail "the site's zip differs from $site"

echo "package test: the .deb, the Windows zip and the site's zip hold what they should"
