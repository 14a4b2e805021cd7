#!/usr/bin/env bash
# Installs what is missing, builds the window and the simulator device library,
# makes the two demo devices and starts the window on them.
#   AFCDESK_BACKEND=simulator (default) | imobiledevice
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${AFCDESK_BUILD_DIR:-$root/build}/run
backend=${AFCDESK_BACKEND:-simulator}

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAFCDESK_BUILD_TESTS=OFF
cmake --build "$build" -j"$(nproc)"

export CommonProgramFiles="$build/common/$backend"
if [ "$backend" = simulator ]; then
  export AFCDESK_SIM_RACK="$build/demo-rack"
  "$root/backends/simulator/make-demo-rack.sh" "$AFCDESK_SIM_RACK"
  echo "Demo devices in $AFCDESK_SIM_RACK (remove a device's 'plugged' file to unplug it)."
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display here: the window is served over VNC on 127.0.0.1:5900"
  echo "(connect with a VNC viewer, e.g. 'ssh -L 5900:127.0.0.1:5900 <this machine>' then"
  echo " 'vncviewer localhost:5900'; or run under 'xvfb-run' for a headless start)."
  export QT_QPA_PLATFORM="vnc:size=1280x600:addr=127.0.0.1:port=5900"
fi
exec "$build/ui/afcdesk"
