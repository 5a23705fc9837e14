#!/usr/bin/env bash
# Cross-builds Ondrelle for aarch64 (64-bit Arm) into build-aarch64 and runs
# under qemu-user the suites that need neither a display server nor a sound
# server: the arithmetic, the wave-input layer (the ALSA file plugin and
# refused opens), the widget layer and the program on Qt's offscreen
# platform, and the install tests.
#   cross-aarch64.sh          build everything, run those suites
#   cross-aarch64.sh --quick  build and run only the arithmetic and the
#                             wave-input layer's suites (under a minute)
# JOBS=N sets the build's and the tests' parallelism (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
for opt in "$@"; do
  case $opt in
    --quick) quick=1 ;;
    *) echo "cross-aarch64: unknown option $opt (see the top of $0)" >&2; exit 2 ;;
  esac
done

scripts/install-deps.sh --cross
jobs=${JOBS:-$(nproc)}
dir=build-aarch64

# Left out: tests that need a private sound server (the layer's and the
# program's real-sound tests; arm64's ALSA has no plugin for the servers
# here) or a real X server (OnX11, OnOtherX11, OnTwoMonitors).
needs_server='^(Server|ReadFaultOnServer|Routes/ServerRoute|RealInputMenu|RealSound|OnX11|OnOtherX11|OnTwoMonitors)\.'
if ((quick)); then
  targets=(--target arithmetic_tests winmm_tests winmm_read_fault_tests winmm_double_tests)
  labels='^(arithmetic|winmm)$'
else
  targets=()
  labels='^(arithmetic|winmm|vcl|program|install)$'
fi

start=$SECONDS
# The toolchain is fixed at the first configure; named again, CMake only
# warns that it went unused.
toolchain=()
[[ -f $dir/CMakeCache.txt ]] || toolchain=(--toolchain cmake/aarch64-linux-gnu.cmake)
cmake -S . -B "$dir" "${toolchain[@]}" -DBUILD_TESTING=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j"$jobs" "${targets[@]}"
built=$((SECONDS - start))

start=$SECONDS
status=0
QT_QPA_PLATFORM=offscreen ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 300 \
  -L "$labels" -E "$needs_server" || status=$?
echo "aarch64: build ${built} s, tests under qemu-user $((SECONDS - start)) s"
exit "$status"
