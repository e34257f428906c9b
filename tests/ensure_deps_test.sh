#!/usr/bin/env bash
# tools/ensure-deps.sh against stand-ins for dpkg-query, id, sudo, apt-get and
# apt-cache, and fake browsers: what it installs and how, for each way this
# machine may be set up, and what it says when it cannot install. Run by
# ctest: ensure_deps_test.sh SOURCE_DIR
set -uo pipefail

source_dir=$(realpath "${1:?usage: ensure_deps_test.sh SOURCE_DIR}")
script="$source_dir/tools/ensure-deps.sh"
bash=$(command -v bash)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
# The real tools, for a stand-in that puts a fake browser in place.
tools_path=$PATH

Fail() {
  echo "FAILED: $case_name: $*"
  failures=$((failures + 1))
}

# A folder of stand-ins that is the whole PATH: each logs how it was called.
MakeStandIns() {
  local bin=$scratch/bin
  rm -rf "$bin"
  mkdir -p "$bin"
  ln -s "$(command -v env)" "$bin/env"
  cat > "$bin/dpkg-query" << 'EOF'
#!/bin/bash
# dpkg-query -W -f=FORMAT PACKAGE: "installed" for the packages in $INSTALLED.
package=${!#}
case " $INSTALLED " in
  *" $package "*) echo installed ;;
  *) echo "dpkg-query: no packages found matching $package" >&2; exit 1 ;;
esac
EOF
  cat > "$bin/id" << 'EOF'
#!/bin/bash
echo "$USER_ID"
EOF
  cat > "$bin/apt-get" << 'EOF'
#!/bin/bash
echo "apt-get DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-} $*" >> "$LOG"
# Installing chromium puts the fake $BRINGS (place:kind) in place.
if [ -n "$BRINGS" ] && [[ " $* " == *" install "*" chromium "* ]]; then
  PATH=$TOOLS_PATH
  mkdir -p "$(dirname "$BROWSER_ROOT${BRINGS%%:*}")"
  cp "$FAKES/${BRINGS#*:}" "$BROWSER_ROOT${BRINGS%%:*}"
fi
EOF
  cat > "$bin/apt-cache" << 'EOF'
#!/bin/bash
# apt-cache policy PACKAGE: the candidate $CANDIDATES gives it (package=version,
# version "(none)" for a name that other packages provide), else nothing.
for entry in $CANDIDATES; do
  if [ "${entry%%=*}" = "$2" ]; then
    printf '%s:\n  Installed: (none)\n  Candidate: %s\n' "$2" "${entry#*=}"
    exit 0
  fi
done
echo "N: Unable to locate package $2" >&2
EOF
  cat > "$bin/sudo" << 'EOF'
#!/bin/bash
# SUDO=free runs anything; SUDO=password fails whatever -n asks for.
if [ "$1" = -n ] && [ "$SUDO" = password ]; then
  echo "sudo: a password is required" >&2
  exit 1
fi
[ "$*" = "-n true" ] && exit 0
echo "sudo $*" >> "$LOG"
[ "$1" = -n ] && shift
exec "$@"
EOF
  chmod +x "$bin"/*
  for tool in ${commands:-}; do
    printf '#!/bin/bash\n' > "$bin/$tool"
    chmod +x "$bin/$tool"
  done
  [ "${sudo:-none}" != none ] || rm "$bin/sudo"
  [ "${dpkg:-yes}" = yes ] || rm "$bin/dpkg-query"
  # The fake browsers, place:kind each: an absolute place goes under the
  # root that stands in for /, named/... in the scratch folder, a bare name on
  # the PATH.
  rm -rf "$scratch/root" "$scratch/named"
  mkdir -p "$scratch/root" "$scratch/named"
  local fake place
  for fake in ${browsers:-}; do
    place=${fake%%:*}
    case $place in
      /*) place=$scratch/root$place ;;
      named/*) place=$scratch/$place ;;
      *) place=$bin/$place ;;
    esac
    mkdir -p "$(dirname "$place")"
    cp "$scratch/fakes/${fake#*:}" "$place"
  done
}

# What each kind of fake browser does when asked --version: a browser names
# itself; Ubuntu's stub says to install the snap and fails; a plain file is no
# program at all.
mkdir -p "$scratch/fakes"
printf '#!/bin/sh\necho "Chromium 120.0.6099.224 built on Debian"\n' > "$scratch/fakes/browser"
printf '#!/bin/sh\necho "Command requires the chromium snap to be installed." >&2\nexit 1\n' \
    > "$scratch/fakes/stub"
chmod +x "$scratch/fakes/browser" "$scratch/fakes/stub"
printf 'not a program\n' > "$scratch/fakes/plain"

# Runs the script for one case: the case's settings come from the variables
# of the table below.
Run() {
  MakeStandIns
  : > "$scratch/log"
  PATH=$scratch/bin INSTALLED="$installed" USER_ID="$uid" SUDO="${sudo:-none}" LOG="$scratch/log" \
      BROWSER_ROOT="$scratch/root" CHROME="${chrome:+$scratch/$chrome}" \
      CHROMIUM="${chromium:+$scratch/$chromium}" CANDIDATES="${candidates:-}" \
      BRINGS="${brings:-}" FAKES="$scratch/fakes" TOOLS_PATH="$tools_path" \
      "$bash" "$script" "${targets[@]}" < /dev/null > "$scratch/out" 2> "$scratch/err"
  status=$?
}

Expect() {
  local want_status=$1 want_log=$2 want_error=$3
  [ "$status" = "$want_status" ] || Fail "exit status $status, not $want_status; errors: $(cat "$scratch/err")"
  [ "$(cat "$scratch/log")" = "$want_log" ] || Fail "ran:"$'\n'"$(cat "$scratch/log")"$'\n'"not:"$'\n'"$want_log"
  if [ -n "$want_error" ]; then
    grep -qF -- "$want_error" "$scratch/err" || Fail "no '$want_error' among the errors: $(cat "$scratch/err")"
  fi
  [ ! -s "$scratch/out" ] || Fail "printed on standard output: $(cat "$scratch/out")"
}

everything="g++ cmake ninja-build libgtest-dev imagemagick groff-base clang-format"
apt='DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600'
install_log="apt-get DEBIAN_FRONTEND=noninteractive -o DPkg::Lock::Timeout=600 update
apt-get DEBIAN_FRONTEND=noninteractive -o DPkg::Lock::Timeout=600 install -y libgtest-dev imagemagick clang-format"

case_name="all there: nothing is run"
installed=$everything uid=1000 sudo=none targets=(test)
Run
Expect 0 "" ""

case_name="as root: apt-get installs only what is missing"
installed="g++ cmake ninja-build groff-base" uid=0 sudo=none targets=(test)
Run
Expect 0 "$install_log" "make test needs libgtest-dev imagemagick clang-format"

case_name="sudo without a password: sudo -n runs apt-get"
installed="g++ cmake ninja-build groff-base" uid=1000 sudo=free targets=(test)
Run
Expect 0 "sudo -n env $apt update
${install_log%%$'\n'*}
sudo -n env $apt install -y libgtest-dev imagemagick clang-format
${install_log#*$'\n'}" ""

case_name="sudo that needs a password, no terminal: the command to run"
installed="g++ cmake ninja-build groff-base" uid=1000 sudo=password targets=(test)
Run
Expect 1 "" "  sudo apt-get update && sudo apt-get install libgtest-dev imagemagick clang-format"

case_name="no sudo, not root: the command to run as root"
installed="g++ cmake ninja-build groff-base" uid=1000 sudo=none targets=(test)
Run
Expect 1 "" "  apt-get update && apt-get install libgtest-dev imagemagick clang-format   (as root)"

case_name="node and npm from elsewhere count; dpkg's own are not asked for"
installed="g++ cmake ninja-build emscripten chromium" uid=1000 sudo=none targets=(test-web)
browsers="/usr/bin/chromium:browser" commands="node npm" Run
Expect 0 "" ""

case_name="no npm anywhere: npm is missing"
installed="g++ cmake ninja-build emscripten chromium" uid=1000 sudo=none targets=(test-web)
browsers="/usr/bin/chromium:browser" commands="node" Run
Expect 1 "" "apt-get update && apt-get install npm"

case_name="several targets: each package once"
installed="" uid=0 sudo=none targets=(demo windows)
Run
Expect 0 "apt-get DEBIAN_FRONTEND=noninteractive -o DPkg::Lock::Timeout=600 update
apt-get DEBIAN_FRONTEND=noninteractive -o DPkg::Lock::Timeout=600 install -y g++ cmake ninja-build g++-mingw-w64-x86-64-posix" \
    "make demo windows needs"

case_name="no dpkg: nothing is checked, the build goes on"
installed="" uid=1000 sudo=none dpkg=no targets=(test)
Run
Expect 0 "" "libgtest-dev"
dpkg=yes

case_name="a target it does not know"
installed=$everything uid=0 sudo=none targets=(tset)
Run
Expect 2 "" "no such target: tset"

# The page's test takes any browser it can find: each way of finding one is
# enough, and nothing is installed or said.
web_installed="g++ cmake ninja-build emscripten"
for way in "CHROME|chrome=named/chrome browsers=named/chrome:browser" \
           "CHROMIUM|chromium=named/chromium browsers=named/chromium:browser" \
           "Debian's chromium|browsers=/usr/bin/chromium:browser" \
           "a chromium-browser that answers --version|browsers=/usr/bin/chromium-browser:browser" \
           "the snap beside Ubuntu's stub|browsers='/usr/bin/chromium-browser:stub /snap/bin/chromium:browser'" \
           "google-chrome on the PATH|browsers=google-chrome:browser" \
           "chrome-headless-shell on the PATH|browsers=chrome-headless-shell:browser"; do
  case_name="a browser through ${way%%|*}"
  chrome="" chromium="" browsers=""
  eval "${way#*|}"
  installed=$web_installed uid=0 sudo=none targets=(test-web) candidates="chromium=120.0"
  commands="node npm" Run
  Expect 0 "" ""
  [ ! -s "$scratch/err" ] || Fail "said: $(cat "$scratch/err")"
done
chrome="" chromium="" browsers=""

case_name="Debian, no browser: apt-get installs chromium"
installed=$web_installed uid=0 sudo=none targets=(test-web) candidates="chromium=120.0"
brings=/usr/bin/chromium:browser commands="node npm" Run
Expect 0 "apt-get DEBIAN_FRONTEND=noninteractive -o DPkg::Lock::Timeout=600 update
apt-get DEBIAN_FRONTEND=noninteractive -o DPkg::Lock::Timeout=600 install -y chromium" \
    "make test-web needs chromium; installing"
brings=""

case_name="Debian, no browser, no sudo: chromium in the command to run"
installed=$web_installed uid=1000 sudo=none targets=(test-web) candidates="chromium=120.0"
commands="node npm" Run
Expect 1 "" "  apt-get update && apt-get install chromium   (as root)"

case_name="Ubuntu, only the stub: nothing to install, how to get one said once"
installed=$web_installed uid=0 sudo=none targets=(test-web) candidates="chromium=(none)"
browsers="/usr/bin/chromium-browser:stub" commands="node npm" Run
Expect 1 "" "npx @puppeteer/browsers install chrome-headless-shell@stable"
[ "$(grep -c 'needs a Chromium or Chrome' "$scratch/err")" = 1 ] || Fail "said: $(cat "$scratch/err")"
grep -qF "CHROME=/path/to/chrome-headless-shell make test-web" "$scratch/err" ||
    Fail "no way to name one among: $(cat "$scratch/err")"

case_name="Ubuntu, without sudo: the other packages' command, without chromium"
installed="g++ cmake ninja-build" uid=1000 sudo=none targets=(test-web) candidates="chromium=(none)"
browsers="/usr/bin/chromium-browser:stub" commands="node npm" Run
Expect 1 "" "  apt-get update && apt-get install emscripten   (as root)"
grep -qF "npx @puppeteer/browsers" "$scratch/err" || Fail "no way to get a browser: $(cat "$scratch/err")"

case_name="lists that do not know chromium yet: asked again after the update"
installed=$web_installed uid=0 sudo=none targets=(test-web) candidates=""
commands="node npm" Run
Expect 1 "apt-get DEBIAN_FRONTEND=noninteractive -o DPkg::Lock::Timeout=600 update" \
    "npx @puppeteer/browsers"

case_name="a chromium package that brings only a stub: how to get one"
installed=$web_installed uid=0 sudo=none targets=(test-web) candidates="chromium=85.0"
brings=/usr/bin/chromium-browser:stub commands="node npm" Run
Expect 1 "apt-get DEBIAN_FRONTEND=noninteractive -o DPkg::Lock::Timeout=600 update
apt-get DEBIAN_FRONTEND=noninteractive -o DPkg::Lock::Timeout=600 install -y chromium" \
    "npx @puppeteer/browsers"
brings=""

case_name="CHROME naming no program: said, nothing installed for it"
installed=$web_installed uid=0 sudo=none targets=(test-web) candidates="chromium=120.0"
chrome=named/missing browsers="/usr/bin/chromium:browser" commands="node npm" Run
Expect 1 "" "CHROME names $scratch/named/missing, which is not a program that can be run"
chrome="" browsers=""

case_name="make test never asks for a browser"
installed=$everything uid=0 sudo=none targets=(test) candidates=""
Run
Expect 0 "" ""

# Every target of the Makefile is one the script knows.
case_name="the Makefile's targets"
# Each .PHONY line, with the lines it continues onto.
phony=$(awk '/^\.PHONY:/ { on = 1 } on { print; if (!/\\$/) on = 0 }' "$source_dir/Makefile" |
        sed 's/^\.PHONY://; s/\\$//')
[ -n "$phony" ] || Fail "no .PHONY line in the Makefile"
for target in $phony; do
  "$bash" "$script" --list "$target" > /dev/null 2>&1 || Fail "ensure-deps.sh does not know make $target"
done

if [ $failures -gt 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "every case passed"
