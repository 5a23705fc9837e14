#!/usr/bin/env bash
# Installs the Debian packages Ondrelle needs, only those that are missing.
#   install-deps.sh          what building and running the program needs
#   install-deps.sh --test   also everything the tests and benchmarks use
#   install-deps.sh --demo   also what scripts/demo.sh needs
set -euo pipefail

pkgs=(g++ cmake make pkg-config qt6-base-dev libgl-dev libxcb1-dev libasound2-dev libasound2-plugins)
if [[ "${1:-}" == "--test" ]]; then
  pkgs+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth x11-utils xdotool openbox
         pulseaudio pulseaudio-utils alsa-utils sox imagemagick desktop-file-utils binutils)
  pkgs+=(wmctrl)
fi
if [[ "${1:-}" == "--demo" ]]; then
  # The demo's private sound server, and the harness that drives it.
  pkgs+=(pulseaudio pulseaudio-utils x11-utils xdotool)
fi

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "Packages missing (${missing[*]}) and no sudo: install them as root." >&2; exit 1; }
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
