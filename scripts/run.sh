#!/usr/bin/env bash
# Builds an optimised Ondrelle and starts it on this desktop.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "ondrelle: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set); run this from a desktop session." >&2
  exit 1
fi
scripts/install-deps.sh
# A build folder the tests configured keeps its settings; a new one builds
# the program alone.
testing=()
[[ -f build/CMakeCache.txt ]] || testing=(-DBUILD_TESTING=OFF)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "${testing[@]}" >/dev/null
cmake --build build --target ondrelle -j"$(nproc)"
exec build/ondrelle
