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
# and npm are often installed from elsewhere. `chromium=@browser` is satisfied
# by any Chromium or Chrome that the page's test finds (BrowserFound).
readonly Build="g++ cmake ninja-build"
# GoogleTest; ImageMagick for the test that reads a bitmap back with a real
# decoder; groff for the install test's check of the manual page;
# clang-format for the check of the sources' layout (tools/format.sh).
readonly Test="$Build libgtest-dev imagemagick groff-base clang-format"
readonly Fuzz="$Build clang libclang-rt-dev"
# npm brings the page's zip library (web/package-lock.json).
readonly Web="cmake ninja-build emscripten nodejs=node npm=npm"
readonly BrowserNeed=chromium=@browser
readonly WebTest="$Build $Web $BrowserNeed"
readonly Windows="cmake ninja-build g++-mingw-w64-x86-64-posix"
# GoogleTest's sources, built for Windows, and Wine to run the tests.
readonly WindowsTest="$Windows googletest wine wine64"
# dpkg-shlibdeps (dpkg-dev, which uses file) declares the .deb's dependencies;
# groff renders the manual for the Windows zip.
readonly Package="$Build $Windows $Web dpkg-dev file groff-base"
# The packages' check runs the Windows program under Wine on a level that the
# native sample_levels writes; lintian checks the .deb.
readonly PackageTest="$Package wine wine64 lintian"

NeedsOf() {
  case $1 in
    all | build | configure | install | uninstall | demo | bench | bench-diff) echo "$Build" ;;
    test | test-plain | test-sanitize | test-tsan) echo "$Test" ;;
    test-clang) echo "$Test clang" ;;
    fuzz) echo "$Fuzz" ;;
    web) echo "$Web" ;;
    lint-web) echo "nodejs=node npm=npm" ;;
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

# A browser for the page's test, where tests/web/find_browser.mjs looks, in
# its order: $CHROME or $CHROMIUM; /usr/bin/chromium (Debian's package);
# /usr/bin/chromium-browser only when it answers --version, as Ubuntu's is a
# stub that hands over to a snap; /snap/bin/chromium; google-chrome or
# chrome-headless-shell on the PATH. BROWSER_ROOT stands in for / in the
# absolute places (for this script's test).
BrowserFound() {
  local variable named place path command
  for variable in CHROME CHROMIUM; do
    named=${!variable:-}
    [ -n "$named" ] || continue
    [ -f "$named" ] && [ -x "$named" ] && return 0
    browser_note="$variable names $named, which is not a program that can be run"
    return 1
  done
  for place in /usr/bin/chromium /usr/bin/chromium-browser /snap/bin/chromium; do
    path=${BROWSER_ROOT:-}$place
    [ -f "$path" ] && [ -x "$path" ] || continue
    if [ $place = /usr/bin/chromium-browser ]; then
      [[ $("$path" --version 2> /dev/null) =~ (Chromium|Chrome).*[0-9] ]] || continue
    fi
    return 0
  done
  for command in google-chrome chrome-headless-shell; do
    type -P "$command" > /dev/null && return 0
  done
  return 1
}

# What apt-get's lists, as they are, say of a package: yes, it is a package of
# its own (Debian's chromium); no, it is only a name that others provide
# (Ubuntu's); unknown, the lists do not name it (as before a first update).
CandidateOf() {
  local line
  while IFS= read -r line; do
    if [[ $line =~ ^[[:space:]]*Candidate:[[:space:]]*(.*)$ ]]; then
      if [ "${BASH_REMATCH[1]}" = "(none)" ]; then echo no; else echo yes; fi
      return
    fi
  done < <(apt-cache policy "$1" 2> /dev/null)
  echo unknown
}

# chromium taken off the packages to install, when apt-get has no such package.
DropBrowser() {
  local kept=() package
  for package in "${missing[@]}"; do
    [ "$package" = chromium ] || kept+=("$package")
  done
  missing=(${kept[@]+"${kept[@]}"})
  browser=none
}

browser_note=""
# Said once, where no browser is found and apt-get cannot bring one.
NoBrowser() {
  if [ -n "$browser_note" ]; then
    echo "$Me: $targets needs a Chromium or Chrome, and $browser_note." >&2
  else
    echo "$Me: $targets needs a Chromium or Chrome, and there is none here" \
         "nor one that apt-get can install." >&2
  fi
  echo "$Me: install one (on Ubuntu: sudo snap install chromium), or fetch one," \
       "on a machine with a network, with" >&2
  echo "  npx @puppeteer/browsers install chrome-headless-shell@stable" >&2
  echo "$Me: and name it: CHROME=/path/to/chrome-headless-shell make ${targets#make }" >&2
}

# dpkg gives one status for each architecture the package is installed for.
Installed() {
  local status
  status=$(dpkg-query -W -f='${db:Status-Status}\n' "$1" 2> /dev/null) || return 1
  [ "${status%%$'\n'*}" = installed ]
}

missing=()
browser=found  # found; missing (apt-get installs chromium); none (nothing to install)
for need in "${wanted[@]}"; do
  package=${need%%=*}
  if [ "$need" = $BrowserNeed ]; then
    if ! BrowserFound; then
      browser=missing
      # Asked again once the lists are fresh, where apt-get can be run.
      [ -z "$browser_note" ] && [ "$(CandidateOf "$package")" != no ] || browser=none
    fi
    [ $browser != missing ] || missing+=("$package")
  elif [ "$package" != "$need" ]; then
    command -v "${need#*=}" > /dev/null || missing+=("$package")
  else
    Installed "$package" || missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  [ $browser != none ] || { NoBrowser; exit 1; }
  exit 0
fi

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
  [ $browser != none ] || NoBrowser
  exit 1
fi

echo "$Me: $targets needs ${missing[*]}; installing them with apt-get" >&2
# Another apt-get may be running (an unattended upgrade): wait for its lock
# rather than fail.
"${as[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update
if [ $browser = missing ] && [ "$(CandidateOf chromium)" != yes ]; then
  DropBrowser
  [ ${#missing[@]} -gt 0 ] || { NoBrowser; exit 1; }
fi
"${as[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
    install -y "${missing[@]}"
# A chromium package that turns out to be a stub leaves no browser either.
if [ $browser = missing ] && ! BrowserFound; then browser=none; fi
[ $browser != none ] || { NoBrowser; exit 1; }
