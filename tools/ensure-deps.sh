#!/usr/bin/env bash
# ensure-deps.sh [--list] TARGET...
#
# Makes sure that the Debian (or Ubuntu) packages the named Makefile targets
# need are installed: the Makefile runs it before every target that builds, and
# CI runs it for all of them (`ci`). What is missing is installed with apt-get
# when that can be done here without asking: as root, or through sudo when sudo
# needs no password, or asks for one on this terminal. Otherwise it stops with
# the exact command to run. On a system without dpkg it only says what the
# targets need and lets the build go on, to find the tools however they came.
#
# --list prints the packages the targets need, installed or not, and changes
# nothing.
set -euo pipefail

readonly Me=ensure-deps

# What each target needs. Most packages are asked of dpkg; `package=command`
# is satisfied by that command on the PATH, wherever it came from, since node
# and npm are often installed from elsewhere.
readonly Build="g++ cmake ninja-build"
# GoogleTest; ImageMagick for the test that reads a bitmap back with a real
# decoder; groff for the install test's check of the manual page.
readonly Test="$Build libgtest-dev imagemagick groff-base"
readonly Fuzz="$Build clang libclang-rt-dev"
# npm brings the page's zip library (web/package-lock.json).
readonly Web="cmake ninja-build emscripten nodejs=node npm=npm"
readonly WebTest="$Build $Web chromium"
readonly Windows="cmake ninja-build g++-mingw-w64-x86-64-posix"
# GoogleTest's sources, built for Windows, and Wine to run the tests.
readonly WindowsTest="$Windows googletest wine wine64"
# dpkg-shlibdeps (dpkg-dev, which uses file) declares the .deb's dependencies;
# groff renders the manual for the Windows zip.
readonly Package="$Build $Windows $Web dpkg-dev file groff-base"
# The packages' check runs the Windows program under Wine on a level that the
# native sample_levels writes.
readonly PackageTest="$Package wine wine64"

NeedsOf() {
  case $1 in
    all | build | configure | install | demo | bench) echo "$Build" ;;
    test | test-plain | test-sanitize | test-tsan) echo "$Test" ;;
    test-clang) echo "$Test clang" ;;
    fuzz) echo "$Fuzz" ;;
    web) echo "$Web" ;;
    test-web | bench-web) echo "$WebTest" ;;
    windows) echo "$Windows" ;;
    test-windows) echo "$WindowsTest" ;;
    package) echo "$Package" ;;
    test-package) echo "$PackageTest" ;;
    clean) ;;
    deps | ci) echo "$Test clang $Fuzz $WebTest $WindowsTest $PackageTest" ;;
    *)
      echo "$Me: no such target: $1" >&2
      exit 2
      ;;
  esac
}

list=no
if [ "${1:-}" = --list ]; then
  list=yes
  shift
fi
if [ $# -eq 0 ]; then
  echo "usage: $0 [--list] TARGET..." >&2
  exit 2
fi

# Every package once, in the order first named.
wanted=()
for target in "$@"; do
  needs=$(NeedsOf "$target") || exit
  for need in $needs; do
    case " ${wanted[*]-} " in *" $need "*) ;; *) wanted+=("$need") ;; esac
  done
done
targets="make $*"

if [ $list = yes ]; then
  echo "${wanted[@]%%=*}"
  exit 0
fi
[ ${#wanted[@]} -gt 0 ] || exit 0

if ! command -v dpkg-query > /dev/null; then
  echo "$Me: no dpkg here, so nothing is checked; $targets needs these Debian packages" \
       "or what this system has in their place: ${wanted[*]%%=*}" >&2
  exit 0
fi

# dpkg gives one status for each architecture the package is installed for.
Installed() {
  local status
  status=$(dpkg-query -W -f='${db:Status-Status}\n' "$1" 2> /dev/null) || return 1
  [ "${status%%$'\n'*}" = installed ]
}

missing=()
for need in "${wanted[@]}"; do
  package=${need%%=*}
  if [ "$package" != "$need" ]; then
    command -v "${need#*=}" > /dev/null || missing+=("$package")
  else
    Installed "$package" || missing+=("$package")
  fi
done
[ ${#missing[@]} -gt 0 ] || exit 0

# How apt-get can be run here, if at all.
if [ "$(id -u)" = 0 ]; then
  as=()
elif command -v sudo > /dev/null && sudo -n true 2> /dev/null; then
  as=(sudo -n)
elif command -v sudo > /dev/null && [ -t 0 ] && [ -t 2 ]; then
  # sudo asks for the password on this terminal.
  as=(sudo)
else
  if command -v sudo > /dev/null; then
    command="sudo apt-get update && sudo apt-get install ${missing[*]}"
  else
    command="apt-get update && apt-get install ${missing[*]}   (as root)"
  fi
  echo "$Me: $targets needs packages that are not installed: ${missing[*]}" >&2
  echo "$Me: install them with:" >&2
  echo "  $command" >&2
  exit 1
fi

echo "$Me: $targets needs ${missing[*]}; installing them with apt-get" >&2
# Another apt-get may be running (an unattended upgrade): wait for its lock
# rather than fail.
"${as[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update
"${as[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
    install -y "${missing[@]}"
