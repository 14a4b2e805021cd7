#!/usr/bin/env bash
# Installs what is missing, builds the window and the simulator device library,
# makes the two demo devices and starts the window on them.
#   AFCDESK_BACKEND=simulator (default) | imobiledevice | emulator
#   (emulator: the libimobiledevice library against afcdesk-emulator, which
#   plays the demo devices as iPhones on its own UNIX socket, or on
#   AFCDESK_EMULATOR_ADDRESS)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${AFCDESK_BUILD_DIR:-$root/build}/run
backend=${AFCDESK_BACKEND:-simulator}

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAFCDESK_BUILD_TESTS=OFF
cmake --build "$build" -j"$(nproc)"

# The demo devices' photos come from the generator this build makes.
if [ -x "$build/common/afcdesk-demo-photos" ]; then
  export AFCDESK_DEMO_PHOTOS="$build/common/afcdesk-demo-photos"
fi

library=$backend
[ "$backend" = emulator ] && library=imobiledevice
export CommonProgramFiles="$build/common/$library"
if [ "$backend" = simulator ]; then
  export AFCDESK_SIM_RACK="$build/demo-rack"
  "$root/backends/simulator/make-demo-rack.sh" "$AFCDESK_SIM_RACK"
  echo "Demo devices in $AFCDESK_SIM_RACK (remove a device's 'plugged' file to unplug it)."
fi
if [ "$backend" = emulator ]; then
  source "$root/backends/imobiledevice/emulator/await-address.sh"
  "$root/backends/simulator/make-demo-rack.sh" "$build/demo-rack"
  # Its default address is a UNIX socket only this user can open.
  listen=()
  [ -z "${AFCDESK_EMULATOR_ADDRESS:-}" ] || listen=(--listen "$AFCDESK_EMULATOR_ADDRESS")
  emulator_out=$build/emulator.out
  : >"$emulator_out"
  # <&0: a background job would otherwise read /dev/null, not this terminal.
  env -u USBMUXD_SOCKET_ADDRESS "$build/backends/imobiledevice/afcdesk-emulator" "${listen[@]}" \
    --rack "$build/demo-rack" <&0 > >(tee "$emulator_out") &
  emulator=$!
  trap 'kill "$emulator" 2>/dev/null' EXIT
  USBMUXD_SOCKET_ADDRESS=$(await_emulator_address "$emulator_out" "$emulator")
  [ -n "$USBMUXD_SOCKET_ADDRESS" ] || {
    echo "The emulator did not start." >&2
    exit 1
  }
  export USBMUXD_SOCKET_ADDRESS
  echo "The emulator takes 'unplug UDID', 'plug UDID' and 'list' on this terminal."
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  if [ "${AFCDESK_VNC:-0}" = 1 ]; then
    port=${AFCDESK_VNC_PORT:-5900}
    # Qt's VNC server takes only size, depth, mmsize, offset and port: it
    # listens on every network interface and asks for no password.
    echo "Serving the window over VNC on port $port, on every network interface, without a password."
    echo "From elsewhere: 'ssh -L $port:127.0.0.1:$port <this machine>', then 'vncviewer localhost:$port'."
    export QT_QPA_PLATFORM="vnc:size=1280x600:port=$port"
  else
    echo "No display here. To see the window, either"
    echo "  - serve it over VNC: AFCDESK_VNC=1 $0"
    echo "    (port 5900, AFCDESK_VNC_PORT to change; Qt's VNC server listens on every"
    echo "    network interface, without a password), or"
    echo "  - run it where DISPLAY is set: a desktop session, or 'ssh -X'."
    echo "'xvfb-run $0' starts it on a virtual display that nobody sees."
    exit 1
  fi
fi
if [ "$backend" = emulator ]; then
  "$build/ui/qt/afcdesk"  # not exec: the emulator ends with the window
else
  exec "$build/ui/qt/afcdesk"
fi
