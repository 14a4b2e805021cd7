# Sourced by the tool tests: starts the emulator with one paired phone whose
# folder is "$work/root", points libimobiledevice's tools at it, and stops it
# and removes "$work" at exit.
# usage: start_emulator EMULATOR UDID
work=$(mktemp -d)
emulator_pid=
stop_emulator() {
  if [ -n "$emulator_pid" ]; then
    kill "$emulator_pid" 2>/dev/null || true
    wait "$emulator_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop_emulator EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

start_emulator() {
  mkdir "$work/root"
  "$1" --listen 127.0.0.1:0 --device "$work/root" --udid "$2" --paired \
    </dev/null >"$work/emulator.out" 2>&1 &
  emulator_pid=$!
  for _ in $(seq 100); do
    grep -q '^usbmuxd at ' "$work/emulator.out" && break
    sleep 0.1
  done
  local address
  address=$(sed -n 's/^usbmuxd at USBMUXD_SOCKET_ADDRESS=//p' "$work/emulator.out")
  [ -n "$address" ] || fail "the emulator did not start: $(cat "$work/emulator.out")"
  export USBMUXD_SOCKET_ADDRESS=$address
}
