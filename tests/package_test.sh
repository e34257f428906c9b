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

# The .deb: the program, its compressed manual page, the licence and the
# changelog, the C library declared, a name that says what it was built for.
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* ]] || Fail "the .deb declares no dependency on the C library: '$depends'"
architecture=$(dpkg-deb -f "$deb" Architecture)
release=$(. /etc/os-release && echo "$ID${VERSION_ID:-$VERSION_CODENAME}")
[ "$(basename "$deb")" = "lev2bmp_${version}_${release}_$architecture.deb" ] ||
    Fail "the .deb is named $(basename "$deb"), not lev2bmp_${version}_${release}_$architecture.deb"
contact='^[^<]+ <[^@>]+@[^@>]+>$'
[[ $(dpkg-deb -f "$deb" Maintainer) =~ $contact ]] ||
    Fail "the .deb's Maintainer is no name and address: $(dpkg-deb -f "$deb" Maintainer)"
dpkg-deb -x "$deb" "$scratch/root"
[ "$(FilesOf "$scratch/root")" = "usr/bin/lev2bmp
usr/bin/lev2bmp-diff
usr/share/doc/lev2bmp/changelog.gz
usr/share/doc/lev2bmp/copyright
usr/share/man/man1/lev2bmp-diff.1.gz
usr/share/man/man1/lev2bmp.1.gz" ] || Fail "the .deb holds: $(FilesOf "$scratch/root")"
# Built as Debian builds: full RELRO, a stack protector, stripped of the
# sections Debian drops.
program=$scratch/root/usr/bin/lev2bmp
# Read whole before they are searched: grep -q would end a pipe early.
dynamic=$(readelf -d "$program")
segments=$(readelf -lW "$program")
symbols=$(readelf --dyn-syms -W "$program")
sections=$(readelf -SW "$program")
[[ $dynamic == *BIND_NOW* ]] || Fail "the .deb's program is not linked with -z now"
[[ $segments == *GNU_RELRO* ]] || Fail "the .deb's program is not linked with -z relro"
[[ $symbols == *__stack_chk_fail* ]] || Fail "the .deb's program has no stack protector"
if [[ $sections =~ \.(comment|symtab)\  ]]; then
  Fail "the .deb's program keeps a .comment or .symtab section"
fi
copyright=$scratch/root/usr/share/doc/lev2bmp/copyright
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" ||
    Fail "the .deb's copyright file is not in Debian's machine-readable format"
grep -qx 'License: Expat' "$copyright" || Fail "the .deb's copyright file names no Expat licence"
# The licence's terms, line for line, as the format indents them.
cmp -s <(sed -n '/^License:/,$p' "$copyright" | tail -n +2 | sed 's/^ \.$//; s/^ //') \
       <(tail -n +5 "$source/LICENSE") || Fail "the .deb's copyright file does not hold LICENSE"
changelog=$(gzip -dc "$scratch/root/usr/share/doc/lev2bmp/changelog.gz")
[[ ${changelog%%$'\n'*} == "lev2bmp ($version) "* ]] ||
    Fail "the .deb's changelog begins with '${changelog%%$'\n'*}', not version $version"
if command -v lintian > /dev/null; then
  # Errors and warnings fail; the notes of lower levels are shown only.
  lintian --fail-on error,warning --info "$deb" > "$scratch/lintian" 2>&1 ||
      Fail "lintian finds fault with the .deb:"$'\n'"$(cat "$scratch/lintian")"
  tags=$(grep -E '^[EWIP]: ' "$scratch/lintian" || true)
  [ -z "$tags" ] || echo "package test: lintian notes:"$'\n'"$tags" >&2
else
  echo "package test: no lintian here, so the .deb is not checked by it" >&2
fi
[ "$("$scratch/root/usr/bin/lev2bmp" --version)" = "lev2bmp $version" ] ||
    Fail "the .deb's lev2bmp --version does not say lev2bmp $version"
gzip -dc "$scratch/root/usr/share/man/man1/lev2bmp.1.gz" | cmp -s - "$source/docs/lev2bmp.1" ||
    Fail "the .deb's manual page is not docs/lev2bmp.1"
ConvertsLikeTheBuild ".deb" "$scratch/root/usr/bin/lev2bmp"
[ "$("$scratch/root/usr/bin/lev2bmp-diff" --version)" = "lev2bmp-diff $version" ] ||
    Fail "the .deb's lev2bmp-diff --version does not say lev2bmp-diff $version"

# The Windows zip: one folder with the program, its README, the licence and
# the manual as text in its Windows wording, every text with CR LF.
mkdir "$scratch/windows"
(cd "$scratch/windows" && cmake -E tar xf "${windows[0]}")
folder=$(basename "${windows[0]}" .zip)
[ "$(FilesOf "$scratch/windows")" = "$folder/LICENSE.txt
$folder/README.txt
$folder/lev2bmp-diff.exe
$folder/lev2bmp-diff.txt
$folder/lev2bmp.exe
$folder/lev2bmp.txt" ] || Fail "the Windows zip holds: $(FilesOf "$scratch/windows")"
manual="$scratch/windows/$folder/lev2bmp.txt"
grep -q $'^SYNOPSIS\r$' "$manual" || Fail "the Windows zip's manual has no SYNOPSIS line ending in CR LF"
for text in lev2bmp.txt README.txt LICENSE.txt; do
  if grep -q $'[^\r]$' "$scratch/windows/$folder/$text"; then
    Fail "a line of the Windows zip's $text ends without CR"
  fi
done
cmp -s <(tr -d '\r' < "$scratch/windows/$folder/LICENSE.txt") "$source/LICENSE" ||
    Fail "the Windows zip's LICENSE.txt is not LICENSE"
if grep -qE '/dev/null|xargs|SIGINT' "$manual"; then
  Fail "the Windows zip's manual speaks of a POSIX system"
fi
grep -qF 'ForEach-Object' "$scratch/windows/$folder/README.txt" ||
    Fail "the Windows zip's README.txt shows no PowerShell loop"
export WINEPREFIX=${WINEPREFIX:-$scratch/wine-prefix} WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES=mscoree,mshtml=
ConvertsLikeTheBuild "Windows zip" wine "$scratch/windows/$folder/lev2bmp.exe"
help=$(wine "$scratch/windows/$folder/lev2bmp.exe" --help)
[[ $help == *"README.txt and lev2bmp.txt"* ]] ||
    Fail "the Windows program's --help does not name README.txt and lev2bmp.txt: $help"

# The site's zip: make web's site, file for file, and the licence beside it.
mkdir "$scratch/web"
(cd "$scratch/web" && cmake -E tar xf "${web[0]}")
folder=$(basename "${web[0]}" .zip)
cmp -s "$scratch/web/$folder/LICENSE.txt" "$source/LICENSE" || Fail "the site's zip holds no LICENSE.txt"
rm "$scratch/web/$folder/LICENSE.txt"
diff -r "$site" "$scratch/web/$folder" > /dev/null || Fail "the site's zip differs from $site"

echo "package test: the .deb, the Windows zip and the site's zip hold what they should"
