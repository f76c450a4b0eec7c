#!/usr/bin/env bash
# Installs what is needed, builds the demo client and starts it against the local mock panel.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

BUILD_DIR=${BUILD_DIR:-build-demo}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANA_BUILD_TESTS=OFF \
  -DCORVANA_CONFIG_FILE="$PWD/config/demo.json" >/dev/null
ninja -C "$BUILD_DIR" corvana corvana-mock-panel

# The demo build's fallback endpoint is http://127.0.0.1:18787/.
panel_pid=""
cleanup() { [ -n "$panel_pid" ] && kill "$panel_pid" 2>/dev/null || true; }
trap cleanup EXIT
"$BUILD_DIR/tools/corvana-mock-panel" --port 18787 &
panel_pid=$!
sleep 0.5
echo
echo "Demo account: demo@corvana.test / demo12345"
echo

# Without a display, run inside a virtual one.
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1280x800x24" "$BUILD_DIR/src/corvana"
else
  "$BUILD_DIR/src/corvana"
fi
