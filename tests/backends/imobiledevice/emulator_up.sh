# Sourced by the tool tests: starts the emulator with one paired phone whose
# folder is "$work/root" (or as its options say), points libimobiledevice's
# tools at it, and stops it and removes "$work" at exit.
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
  start_emulator_with "$1" --device "$work/root" --udid "$2" --paired
}

# The same with the emulator's own options (a rack device, ...).
# usage: start_emulator_with EMULATOR OPTION...
start_emulator_with() {
  "$@" --listen 127.0.0.1:0 </dev/null >"$work/emulator.out" 2>&1 &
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

# Makes "$mount_point" in "$work", unmounted at exit before the emulator stops.
make_mount_point() {
  mount_point=$work/mount
  mkdir "$mount_point"
  trap 'fusermount -u "$mount_point" 2>/dev/null || true; stop_emulator' EXIT
}

# Mounts the phone with ifuse and the options given, a few tries: the first
# mount on a fresh emulator can fail.
# usage: ifuse_mount MOUNT_POINT IFUSE_OPTION...
ifuse_mount() {
  local mount_point=$1
  shift
  for _ in $(seq 5); do
    timeout 30 ifuse "$@" "$mount_point" 2>>"$work/ifuse.log" && mountpoint -q "$mount_point" &&
      return 0
    fusermount -u "$mount_point" 2>/dev/null || true
    sleep 0.5
  done
  fail "ifuse did not mount: $(cat "$work/ifuse.log")"
}
