#!/usr/bin/env bash
# Shows Ondrelle on this desktop fed by a built-in test signal through a
# private sound server, for trying it without a microphone: a 441 Hz sine on
# the left channel, a 300 Hz one on the right. Closing the window ends the
# demo and everything it started.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ -z "${DISPLAY:-}" ]]; then
  echo "demo: no X display found (DISPLAY is not set); run this from a desktop session." >&2
  exit 1
fi
scripts/install-deps.sh --demo
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build --target ondrelle -j"$(nproc)"

harness=scripts/e2e/harness.sh
dir=$(mktemp -d "${TMPDIR:-/tmp}/ondrelle-demo-XXXXXX")
trap '"$harness" down "$dir"; rm -rf "$dir"' EXIT
trap 'exit 130' INT TERM HUP

"$harness" up "$dir" --display "$DISPLAY" --owner $$ >/dev/null
"$harness" play "$dir" sine 12000 8000 100 147
"$harness" start "$dir" build/ondrelle >/dev/null
rc=$("$harness" wait "$dir" forever)
exit "$rc"
