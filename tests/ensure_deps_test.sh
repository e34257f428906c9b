#!/usr/bin/env bash
# tools/ensure-deps.sh against stand-ins for dpkg-query, id, sudo and apt-get:
# what it installs and how, for each way this machine may be set up, and what
# it says when it cannot install. Run by ctest: ensure_deps_test.sh SOURCE_DIR
set -uo pipefail

source_dir=$(realpath "${1:?usage: ensure_deps_test.sh SOURCE_DIR}")
script="$source_dir/tools/ensure-deps.sh"
bash=$(command -v bash)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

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
}

# Runs the script for one case: the case's settings come from the variables
# of the table below.
Run() {
  MakeStandIns
  : > "$scratch/log"
  PATH=$scratch/bin INSTALLED="$installed" USER_ID="$uid" SUDO="${sudo:-none}" LOG="$scratch/log" \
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

everything="g++ cmake ninja-build libgtest-dev imagemagick groff-base"
apt='DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600'
install_log="apt-get DEBIAN_FRONTEND=noninteractive -o DPkg::Lock::Timeout=600 update
apt-get DEBIAN_FRONTEND=noninteractive -o DPkg::Lock::Timeout=600 install -y libgtest-dev imagemagick"

case_name="all there: nothing is run"
installed=$everything uid=1000 sudo=none targets=(test)
Run
Expect 0 "" ""

case_name="as root: apt-get installs only what is missing"
installed="g++ cmake ninja-build groff-base" uid=0 sudo=none targets=(test)
Run
Expect 0 "$install_log" "make test needs libgtest-dev imagemagick"

case_name="sudo without a password: sudo -n runs apt-get"
installed="g++ cmake ninja-build groff-base" uid=1000 sudo=free targets=(test)
Run
Expect 0 "sudo -n env $apt update
${install_log%%$'\n'*}
sudo -n env $apt install -y libgtest-dev imagemagick
${install_log#*$'\n'}" ""

case_name="sudo that needs a password, no terminal: the command to run"
installed="g++ cmake ninja-build groff-base" uid=1000 sudo=password targets=(test)
Run
Expect 1 "" "  sudo apt-get update && sudo apt-get install libgtest-dev imagemagick"

case_name="no sudo, not root: the command to run as root"
installed="g++ cmake ninja-build groff-base" uid=1000 sudo=none targets=(test)
Run
Expect 1 "" "  apt-get update && apt-get install libgtest-dev imagemagick   (as root)"

case_name="node and npm from elsewhere count; dpkg's own are not asked for"
installed="g++ cmake ninja-build emscripten chromium" uid=1000 sudo=none targets=(test-web)
commands="node npm" Run
Expect 0 "" ""

case_name="no npm anywhere: npm is missing"
installed="g++ cmake ninja-build emscripten chromium" uid=1000 sudo=none targets=(test-web)
commands="node" Run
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

# Every target of the Makefile is one the script knows.
case_name="the Makefile's targets"
phony=$(sed -n '/^\.PHONY:/,/[^\\]$/p' "$source_dir/Makefile" | sed 's/^\.PHONY://; s/\\$//')
[ -n "$phony" ] || Fail "no .PHONY line in the Makefile"
for target in $phony; do
  "$bash" "$script" --list "$target" > /dev/null 2>&1 || Fail "ensure-deps.sh does not know make $target"
done

if [ $failures -gt 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "every case passed"
