#!/usr/bin/env bash
# Shows Ondrelle on this desktop fed by a built-in test signal through a
# private sound server, for trying it without a microphone: a 441 Hz sine on
# the left channel, a 300 Hz one on the right. Closing the window ends the
# demo and everything it started. ONDRELLE=path/to/ondrelle shows that
# program instead of building one.
set -euo pipefail
[[ -z ${ONDRELLE:-} ]] || ONDRELLE=$(realpath "$ONDRELLE")
cd "$(dirname "$0")/.."

if [[ -z "${DISPLAY:-}" ]]; then
  echo "demo: no X display found (DISPLAY is not set); run this from a desktop session." >&2
  exit 1
fi
scripts/install-deps.sh --demo
program=${ONDRELLE:-}
if [[ -z $program ]]; then
  # A build folder the tests configured keeps its settings; a new one builds
  # the program alone.
  testing=()
  [[ -f build/CMakeCache.txt ]] || testing=(-DBUILD_TESTING=OFF)
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "${testing[@]}" >/dev/null
  cmake --build build --target ondrelle -j"$(nproc)"
  program=build/ondrelle
fi

harness=scripts/e2e/harness.sh
dir=$(mktemp -d "${TMPDIR:-/tmp}/ondrelle-demo-XXXXXX")
trap '"$harness" down "$dir"; rm -rf "$dir"' EXIT
trap 'exit 130' INT TERM HUP

"$harness" up "$dir" --display "$DISPLAY" --owner $$ --remove >/dev/null
"$harness" play "$dir" demo
"$harness" start "$dir" "$program" >/dev/null
# A second at a time, so that a signal to the demo is acted on at once.
until rc=$("$harness" wait "$dir" 1); do :; done
exit "$rc"
