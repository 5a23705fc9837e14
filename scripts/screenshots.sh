#!/usr/bin/env bash
# Takes the README's screenshots: the main window showing a test signal and
# the About box opened from Help, About, each in its window manager's frame,
# on a private X display and sound server (scripts/e2e/harness.sh).
#   scripts/screenshots.sh [PROGRAM]   default: build/ondrelle
# Writes docs/main-window.png and docs/about-box.png.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
"$root/scripts/install-deps.sh" --screenshots
program=$(realpath "${1:-$root/build/ondrelle}")
[[ -x $program ]] || { echo "screenshots: no program at $program" >&2; exit 1; }
harness=$here/e2e/harness.sh
docs=$root/docs
mkdir -p "$docs"

dir=$(mktemp -d "${TMPDIR:-/tmp}/ondrelle-shots-XXXXXX")
trap '"$harness" down "$dir" >/dev/null 2>&1 || true; rm -rf "$dir"' EXIT

"$harness" up "$dir" --wm --screen 800x600x24 >/dev/null
"$harness" play "$dir" demo
"$harness" start "$dir" "$program" >/dev/null
main=$("$harness" window "$dir")
export DISPLAY
DISPLAY=$("$harness" env "$dir" | sed -n 's/^DISPLAY=//p')

# The window with the frame the window manager draws round it.
framed() {  # window file
  import -silent -frame -window "$1" "png:$2.new"
  mv "$2.new" "$2"
}
white_pixels() {  # file
  convert "$1" -fill black +opaque white -fill white -opaque white -format '%[fx:int(mean*w*h)]' info:
}

# The sound server takes a moment to start delivering: wait for the graph's
# white frame before the picture counts.
drawn=0
for _ in $(seq 100); do
  "$harness" shot "$dir" "$dir/probe.png" "$main"
  (($(white_pixels "$dir/probe.png") > 1000)) && { drawn=1; break; }
  sleep 0.1
done
((drawn)) || { echo "screenshots: the graph was never drawn; docs/ left as it was" >&2; exit 1; }
# Out of the picture: the pointer.
xdotool mousemove 799 599
sleep 0.3
framed "$main" "$docs/main-window.png"

# Help, About with the mouse: Help is the second entry of the menu bar,
# About the first entry of its menu.
"$harness" click "$dir" 60 9
sleep 0.3
"$harness" click "$dir" 70 30
about=$("$harness" find "$dir" '^About$' 10)
xdotool mousemove 799 599
sleep 0.5
framed "$about" "$docs/about-box.png"

"$harness" close "$dir" "$about"
sleep 0.3
"$harness" close "$dir"
"$harness" wait "$dir" 10 >/dev/null
echo "wrote docs/main-window.png and docs/about-box.png"
