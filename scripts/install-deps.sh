#!/usr/bin/env bash
# Installs the Debian packages Ondrelle needs, only those that are missing,
# and never at the cost of a package the machine already has.
#   install-deps.sh             what building and running the program needs
#   install-deps.sh --test      also everything the tests use
#   install-deps.sh --demo      also what scripts/demo.sh needs
#   install-deps.sh --bench     also what scripts/bench.sh needs
#   install-deps.sh --screenshots  also what scripts/screenshots.sh needs
#   install-deps.sh --package   also what building and checking the .deb needs
#   install-deps.sh --cross     also what building for aarch64 and running its
#                               tests under qemu-user needs (scripts/cross-aarch64.sh)
#   install-deps.sh --list      print the packages instead of installing them
# Options combine (--test --demo). The private sound server the tests and the
# demo start is the kind the machine already has: PulseAudio where the
# pulseaudio package is installed, else PipeWire (what today's desktops run).
# A second server is never installed beside the first. On a machine with
# neither, installing PipeWire sets it up as Debian's packages do for a
# desktop: PipeWire's ALSA route becomes every program's default, and
# PipeWire starts at each login; the script says so. Before installing,
# apt-get -s is asked what would change; if anything would be removed the
# script refuses and names it.
set -euo pipefail
cd "$(dirname "$0")/.."

test=0 demo=0 bench=0 shots=0 package=0 cross=0 list=0
for opt in "$@"; do
  case $opt in
    --test) test=1 ;;
    --demo) demo=1 ;;
    --bench) bench=1 ;;
    --screenshots) shots=1 ;;
    --package) package=1 ;;
    --cross) cross=1 ;;
    --list) list=1 ;;
    *) echo "install-deps: unknown option $opt (see the top of $0)" >&2; exit 2 ;;
  esac
done

# Installed in the machine's own architecture (or in none, for a package of
# architecture all), unless one is named (libgtest-dev:arm64): an i386 or
# arm64 copy of a library is not the one the build links, and a bare name
# matches every architecture's copy. A package held at its version is
# installed too.
native=$(dpkg --print-architecture)
installed() {
  local arch=$native status
  [[ $1 != *:* ]] || arch=${1##*:}
  status=$(dpkg-query -W -f='${Architecture} ${Status}\n' "$1" 2>/dev/null) || true
  grep -Eqx "($arch|all) (install|hold) ok installed" <<<"$status"
}

# The build, and what the program needs at run time: Qt's X11 and Wayland
# platforms, ALSA's plugins (the route to a sound server through its pulse
# plugin) and PipeWire's client library (the route to PipeWire itself).
pkgs=(g++ cmake make pkg-config qt6-base-dev qt6-wayland libgl-dev libxcb1-dev libasound2-dev libasound2-plugins
  libpipewire-0.3-dev)

# The same rule as the test harness's (scripts/e2e/harness.sh kind).
server=pipewire
installed pulseaudio && server=pulseaudio
# A private sound server, fed by its own player, reached through ALSA's
# default as on a desktop.
case $server in
  pulseaudio) sound=(pulseaudio pulseaudio-utils) ;;
  pipewire) sound=(pipewire pipewire-bin wireplumber pipewire-pulse pipewire-alsa pulseaudio-utils dbus-daemon) ;;
esac

if ((test)); then
  pkgs+=(libgtest-dev libgmock-dev "${sound[@]}" alsa-utils
         xvfb xauth x11-utils x11-xserver-utils xdotool openbox wmctrl imagemagick weston xwayland
         desktop-file-utils binutils clang-format)
fi
if ((demo)); then
  pkgs+=("${sound[@]}" x11-utils xdotool wmctrl)
fi
if ((bench)); then
  pkgs+=(libbenchmark-dev "${sound[@]}" alsa-utils xvfb xauth x11-utils xdotool openbox wmctrl imagemagick
         linux-perf xoscope)
fi
if ((shots)); then
  pkgs+=("${sound[@]}" xvfb xauth x11-utils xdotool openbox wmctrl imagemagick)
fi
if ((package)); then
  pkgs+=(dpkg-dev file lintian man-db appstream desktop-file-utils)
fi

if ((cross)); then
  # The cross compiler and the emulator (without qemu-user-binfmt: the tests
  # name the emulator, nothing on the machine is registered); arm64's own
  # libraries beside the machine's, and the machine's moc, uic and rcc.
  pkgs+=(g++-aarch64-linux-gnu qt6-base-dev-tools)
  # Either emulator package will do; qemu-user is what a fresh machine gets.
  installed qemu-user-static || pkgs+=(qemu-user)
  # libstdc++6:arm64 (and its libc6:arm64): what the tests run on.
  pkgs+=(libstdc++6:arm64 qt6-base-dev:arm64 libgl-dev:arm64 libxcb1-dev:arm64 libasound2-dev:arm64
    libpipewire-0.3-dev:arm64 libgtest-dev:arm64)
fi

# Each package once, in the order first named.
declare -A seen=()
wanted=()
for p in "${pkgs[@]}"; do
  [[ -n ${seen[$p]:-} ]] || { seen[$p]=1; wanted+=("$p"); }
done
if ((list)); then
  printf '%s\n' "${wanted[@]}"
  exit 0
fi

missing=()
for p in "${wanted[@]}"; do installed "$p" || missing+=("$p"); done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "Packages missing (${missing[*]}) and no sudo: install them as root." >&2; exit 1; }
  # sudo resets the environment: apt is told through env, past it.
  sudo=(sudo env DEBIAN_FRONTEND=noninteractive)
fi
export DEBIAN_FRONTEND=noninteractive
echo "Installing: ${missing[*]}"
# arm64's packages are only offered once dpkg knows the architecture; it is
# taken back below if the install is refused, so that nothing has changed.
added_arch=0
if [[ " ${missing[*]}" == *:arm64* ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  "${sudo[@]}" dpkg --add-architecture arm64
  added_arch=1
fi
untake_arch() { ((added_arch == 0)) || "${sudo[@]}" dpkg --remove-architecture arm64; }
"${sudo[@]}" apt-get update -qq || {
  untake_arch
  echo "install-deps: apt-get update failed (see above); nothing was installed." >&2
  exit 1
}

# What apt would do, before it does it: nothing installed may go.
plan=$(apt-get -s install --no-install-recommends "${missing[@]}" 2>&1) || {
  echo "$plan" >&2
  untake_arch
  echo "install-deps: apt-get cannot install ${missing[*]}; nothing was changed." >&2
  exit 1
}
removed=$(sed -n 's/^Remv \([^ ]*\).*/\1/p' <<<"$plan" | tr '\n' ' ')
if [[ -n $removed ]]; then
  untake_arch
  echo "install-deps: installing ${missing[*]} would remove $removed- refusing; nothing was changed." >&2
  echo "Install what you can by hand, or run the project on a machine where nothing conflicts." >&2
  exit 1
fi
# What apt brings up to date on the way (arm64's libraries must be of the
# very version of the machine's own): said, not hidden.
upgraded=$(sed -n 's/^Inst \([^ ]*\) \[.*/\1/p' <<<"$plan" | tr '\n' ' ')
[[ -z $upgraded ]] || echo "Upgrading as well: $upgraded"
if [[ " ${missing[*]} " == *" pipewire "* ]]; then
  echo "No sound server was installed: with PipeWire, every program's ALSA default goes to it, and it starts at each login."
fi
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
