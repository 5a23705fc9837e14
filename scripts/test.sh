#!/usr/bin/env bash
# Installs what the tests need, checks the formatting, builds, and runs every
# test with CTest: the optimised build with every suite, then the suites
# again under AddressSanitizer + UndefinedBehaviorSanitizer, the threading
# suites under ThreadSanitizer, and last the suites that need no display or
# sound server cross-built for aarch64 under qemu-user. Any failure or
# sanitizer finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh --test --package
# The tests judge pixels at the sizes, fonts and style they set up; a
# desktop's own Qt tuning is not theirs.
# shellcheck source=scripts/qt-tuning.sh
source scripts/qt-tuning.sh
unset "${qt_tuning_vars[@]}"
scripts/check-format.sh
jobs=$(nproc)

run_suite() {  # build-dir extra-cmake-args ctest-args...
  local dir=$1 cmake_args=$2
  shift 2
  echo "== $dir"
  # shellcheck disable=SC2086
  cmake -S . -B "$dir" -DBUILD_TESTING=ON $cmake_args >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 300 "$@"
}

run_suite build "-DCMAKE_BUILD_TYPE=Release"

# shellcheck source=scripts/sanitizer-options.sh
source scripts/sanitizer-options.sh
run_suite build-asan "-DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDRELLE_SANITIZE=address" -LE 'e2e|package'
run_suite build-tsan "-DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDRELLE_SANITIZE=thread" -L 'vcl|winmm|program|stress'

unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS TSAN_OPTIONS
echo "== build-aarch64"
scripts/cross-aarch64.sh
