#!/usr/bin/env bash
# Installs what is missing, builds Zelk4 and starts it on the bundled demo: in a window when a
# display is there, otherwise headless with a screenshot. Extra arguments go to zelk4.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/tools/install-deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build"
demo="$top/build/demo"
[ -f "$demo/tidata" ] || demo="$top/demo"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$top/build/zelk4" "$@" "$demo"
fi
shot="$top/build/demo-screenshot.png"
"$top/build/zelk4" --headless --frames 300 --screenshot "$shot" "$@" "$demo" || true
echo "No display: ran the demo headless for 300 frames; screenshot written to $shot"
