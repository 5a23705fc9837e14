#!/usr/bin/env bash
# scripts/install-deps.sh: which packages it asks for on which machine, and
# that it never lets apt remove what a machine has. apt-get, dpkg,
# dpkg-query and id are stand-ins here, except in the last case, which asks
# the real apt-get -s about this machine.
#   install_deps_test.sh SCRIPT
set -uo pipefail
script=$1
# shellcheck source=tests/setup/checks.sh
source "$(dirname "$0")/checks.sh" install-deps

mkdir -p "$base/bin"
# Installed packages: those listed in $FAKE_INSTALLED, NAME for the
# machine's own architecture (amd64) or NAME:ARCH, with =hold after it for
# one held at its version. As the real one, a bare name asks for every
# architecture's copy, NAME:ARCH for that one.
cat >"$base/bin/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
fmt='${Status}\n'
for a in "$@"; do [[ $a == -f=* ]] && fmt=${a#-f=}; done
want=${*: -1} found=1
for p in $FAKE_INSTALLED; do
  status="install ok installed"
  [[ $p != *=hold ]] || { p=${p%=hold}; status="hold ok installed"; }
  [[ $p == *:* ]] || p=$p:amd64
  if [[ ${p%%:*} == "${want%%:*}" && ($want != *:* || ${p##*:} == "${want##*:}") ]]; then
    out=${fmt//'${Architecture}'/${p##*:}}
    printf '%b' "${out//'${Status}'/$status}"
    found=0
  fi
done
exit $found
FAKE
# dpkg: the machine is amd64 with $FAKE_FOREIGN beside; changes are logged.
cat >"$base/bin/dpkg" <<'FAKE'
#!/usr/bin/env bash
case $1 in
  --print-architecture) echo amd64 ;;
  --print-foreign-architectures) for a in ${FAKE_FOREIGN:-}; do echo "$a"; done ;;
  *) echo "dpkg $*" >>"$FAKE_LOG" ;;
esac
FAKE
# apt-get: every call is logged; -s plans to install what is asked and to
# remove $FAKE_REMOVES; update fails when $FAKE_UPDATE_FAILS is set.
cat >"$base/bin/apt-get" <<'FAKE'
#!/usr/bin/env bash
echo "$*" >>"$FAKE_LOG"
if [[ $1 == update && -n ${FAKE_UPDATE_FAILS:-} ]]; then
  echo "E: Could not get lock /var/lib/apt/lists/lock" >&2
  exit 100
fi
if [[ " $* " == *" -s "* ]]; then
  for p in "$@"; do [[ $p == -* || $p == install ]] || echo "Inst $p (1.0 Debian:12)"; done
  for p in $FAKE_REMOVES; do echo "Remv $p [1.0]"; done
fi
exit 0
FAKE
printf '#!/bin/sh\necho 0\n' >"$base/bin/id"
chmod +x "$base/bin"/*

# Runs the script with the stand-ins: installed-list removes-list args...
deps() {
  local installed=$1 removes=$2
  shift 2
  : >"$base/log"
  FAKE_INSTALLED=$installed FAKE_REMOVES=$removes FAKE_LOG=$base/log PATH="$base/bin:$PATH" \
    bash "$script" "$@" >"$base/out" 2>&1
}
has() { grep -qx -- "$2" "$1"; }
installs() { grep -E '^install -y' "$base/log" | tr ' ' '\n' | sed '1,/^--no-install-recommends$/d'; }

all="--test --demo --bench --package"

# A fresh machine gets PipeWire, with its ALSA route and pulse server.
deps "" "" $all --list || fail "fresh: --list failed"
for p in pipewire wireplumber pipewire-pulse pipewire-alsa weston xwayland qt6-wayland xoscope lintian; do
  has "$base/out" "$p" || fail "fresh: $p not asked for"
done
has "$base/out" pulseaudio && fail "fresh: pulseaudio asked for beside PipeWire"

# The screenshots': a display, a window manager and ImageMagick besides the
# sound server.
deps "" "" --screenshots --list || fail "screenshots: --list failed"
for p in pipewire xvfb openbox xdotool imagemagick; do
  has "$base/out" "$p" || fail "screenshots: $p not asked for"
done

# The cross-build's: the cross compiler, the emulator and arm64's libraries.
deps "" "" --cross --list || fail "cross: --list failed"
for p in g++-aarch64-linux-gnu qemu-user qt6-base-dev:arm64 libasound2-dev:arm64 libpipewire-0.3-dev:arm64 libgtest-dev:arm64; do
  has "$base/out" "$p" || fail "cross: $p not asked for"
done
deps "qemu-user-static" "" --cross --list
has "$base/out" qemu-user && fail "cross: qemu-user asked for beside qemu-user-static"

# A PulseAudio machine keeps PulseAudio and gets no PipeWire server, also
# with PulseAudio held at its version.
for pa in pulseaudio pulseaudio=hold; do
  deps "$pa" "" $all --list || fail "$pa: --list failed"
  has "$base/out" pulseaudio || fail "$pa: pulseaudio not asked for"
  for p in pipewire wireplumber pipewire-pulse pipewire-alsa; do
    has "$base/out" "$p" && fail "$pa: $p asked for beside PulseAudio"
  done
done

# Options combine: each adds its own, none drops another's.
deps "" "" --test --list; test_only=$(sort "$base/out")
deps "" "" --demo --list; demo_only=$(sort "$base/out")
deps "" "" --test --demo --list; both=$(sort "$base/out")
[[ -z $(comm -23 <(sort -u <<<"$test_only"$'\n'"$demo_only") <(echo "$both")) ]] ||
  fail "--test --demo lacks what one of them asks for alone"

# What is missing is installed after apt-get update, once the plan removes nothing.
deps "" "" --test
[[ $? == 0 ]] || fail "install: exit status not 0: $(cat "$base/out")"
grep -q '^update' "$base/log" || fail "install: no apt-get update"
grep -q '^-s install' "$base/log" || fail "install: apt-get -s not asked first"
installs | grep -qx pipewire || fail "install: pipewire not installed"

# A plan that removes anything is refused, naming what would go; nothing is installed.
deps "" "pipewire-alsa libfoo1" $all
status=$?
[[ $status != 0 ]] || fail "conflict: exit status 0"
grep -q 'pipewire-alsa' "$base/out" && grep -q 'libfoo1' "$base/out" || fail "conflict: message does not name what would go: $(cat "$base/out")"
grep -q '^install -y' "$base/log" && fail "conflict: apt-get install ran"

# What counts as there: a copy in the machine's architecture or in none
# (all); another architecture's copy does not, unless that one is asked for.
# name | installed | options | package | installed by the script?
arch_cases=(
  "another architecture's copy|libasound2-plugins:i386||libasound2-plugins|yes"
  "the machine's own|libasound2-plugins||libasound2-plugins|no"
  "the machine's own, held at its version|libasound2-plugins=hold||libasound2-plugins|no"
  "architecture all|clang-format:all|--test|clang-format|no"
  "a foreign one asked for, the machine's there|libgtest-dev|--cross|libgtest-dev:arm64|yes"
  "a foreign one asked for and there|libgtest-dev:arm64|--cross|libgtest-dev:arm64|no"
)
for c in "${arch_cases[@]}"; do
  IFS='|' read -r name inst opts pkg want <<<"$c"
  # shellcheck disable=SC2086
  FAKE_FOREIGN=arm64 deps "$inst" "" $opts || fail "$name: exit status not 0: $(cat "$base/out")"
  got=no
  installs | grep -qxF -- "$pkg" && got=yes
  [[ $got == "$want" ]] || fail "$name: $pkg installed: $got, not $want"
done

# apt-get update fails (its lock held, a source unreachable): nothing is
# installed, and an architecture added for the cross-build is taken back.
FAKE_UPDATE_FAILS=1 deps "" "" --cross
status=$?
[[ $status != 0 ]] || fail "update fails: exit status 0"
grep -q '^install -y' "$base/log" && fail "update fails: apt-get install ran"
[[ "$(grep '^dpkg' "$base/log")" == "dpkg --add-architecture arm64"$'\n'"dpkg --remove-architecture arm64" ]] ||
  fail "update fails: arm64 not taken back: $(cat "$base/log")"

# Everything there already: apt is not called at all.
deps "$(FAKE_INSTALLED="" PATH="$base/bin:$PATH" bash "$script" $all --list | tr '\n' ' ')" "" $all
[[ -s $base/log ]] && fail "complete: apt-get called: $(cat "$base/log")"

# Unknown options are refused.
deps "" "" --tests
[[ $? == 2 ]] || fail "unknown option: exit status not 2"

# This machine, with the real apt-get: every option's packages together
# remove nothing.
if command -v apt-get >/dev/null && [[ -d /var/lib/apt/lists ]]; then
  mapfile -t pkgs < <(bash "$script" $all --list)
  plan=$(apt-get -s install --no-install-recommends "${pkgs[@]}" 2>&1)
  if [[ $? != 0 ]]; then
    fail "this machine: apt-get -s cannot plan the install: $(tail -3 <<<"$plan")"
  elif grep -q '^Remv' <<<"$plan"; then
    fail "this machine: the install would remove $(sed -n 's/^Remv \([^ ]*\).*/\1/p' <<<"$plan" | tr '\n' ' ')"
  fi
fi

finish
