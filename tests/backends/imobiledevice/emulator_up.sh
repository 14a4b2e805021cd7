# Sourced by the tool tests: starts the emulator with one paired phone whose
# folder is "$work/root" (or as its options say) on its default address,
# points libimobiledevice's tools at it, and stops it and removes "$work" at
# exit.
# usage: start_emulator EMULATOR UDID
work=$(mktemp -d)
emulator_pids=()
stop_emulator() {
  local pid
  for pid in "${emulator_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop_emulator EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

source "$(dirname "${BASH_SOURCE[0]}")/../../../backends/imobiledevice/emulator/await-address.sh"

# Starts COMMAND (the emulator, perhaps under env) in the background, its
# output in "$work/NAME.out" and "$work/NAME.err", and waits until it serves.
# Sets emulator_address.
# usage: run_emulator NAME COMMAND...
run_emulator() {
  local name=$1
  shift
  "$@" </dev/null >"$work/$name.out" 2>"$work/$name.err" &
  emulator_pids+=("$!")
  emulator_address=$(await_emulator_address "$work/$name.out" "$!")
  [ -n "$emulator_address" ] ||
    fail "the emulator did not start: $(cat "$work/$name.out" "$work/$name.err")"
}

start_emulator() {
  mkdir "$work/root"
  start_emulator_with "$1" --device "$work/root" --udid "$2" --paired
}

# The same with the emulator's own options (a rack device, ...), on its
# default address in "$work" as the runtime folder.
# usage: start_emulator_with EMULATOR OPTION...
start_emulator_with() {
  run_emulator emulator env -u USBMUXD_SOCKET_ADDRESS XDG_RUNTIME_DIR="$work" "$@"
  export USBMUXD_SOCKET_ADDRESS=$emulator_address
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
