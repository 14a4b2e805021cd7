# Sourced by the scripts that start afcdesk-emulator and then a client: at a
# UNIX address nobody answers yet, libusbmuxd would wait for /var/run/usbmuxd
# instead, so a client starts only once the emulator has printed its address,
# which it does once it serves.

# Prints the address the emulator (process PID, its standard output going to
# the file OUT) printed, once it has; nothing when it ended or stayed silent
# for 30 s.
# usage: await_emulator_address OUT PID
await_emulator_address() {
  local out=$1 pid=$2
  for _ in $(seq 300); do
    grep -q '^usbmuxd at ' "$out" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  sed -n 's/^usbmuxd at USBMUXD_SOCKET_ADDRESS=//p' "$out"
}
