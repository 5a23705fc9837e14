#!/usr/bin/env bash
# Builds the optimised program and makes the Debian package of it:
# build/ondrelle_<version>_amd64.deb. Install it with
#   sudo apt install ./build/ondrelle_0.0.1_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --package
# A build folder the tests configured keeps its settings; a new one builds
# the program alone.
testing=()
[[ -f build/CMakeCache.txt ]] || testing=(-DBUILD_TESTING=OFF)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "${testing[@]}" >/dev/null
cmake --build build --target package_deb -j"$(nproc)"
ls build/ondrelle_*.deb
