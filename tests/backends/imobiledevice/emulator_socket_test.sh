#!/usr/bin/env bash
# Whom the emulator serves. By default a UNIX socket of mode 0600 in a 0700
# folder of the user's own, in the runtime folder or else in TMPDIR (/tmp);
# a folder there that is a link, another user's, open to others or no folder
# at all is refused, and so is a place taken by a file or a serving socket.
# TCP only when asked for, with a warning. Run as root, another user cannot
# reach the default socket but can reach the TCP one.
# usage: emulator_socket_test.sh EMULATOR
set -euo pipefail
source "$(dirname "$0")/emulator_up.sh"
emulator=$1
uid=$(id -u)
udid=socket-test-0001
mkdir "$work/root"
# Open to others, as /run/user is not but /tmp is: only the emulator's own
# folder and socket may keep another user out.
chmod 755 "$work"
mkdir -m 755 "$work/runtime"
mkdir -m 1777 "$work/tmp"

# Sets emulator_run to the emulator with the environment variables before
# "--" (none of its address variables from outside) and the options after it.
# usage: emulator_with VARIABLE=VALUE... -- OPTION...
emulator_with() {
  local variables=()
  while [ "$1" != -- ]; do
    variables+=("$1")
    shift
  done
  shift
  emulator_run=(env -u USBMUXD_SOCKET_ADDRESS -u XDG_RUNTIME_DIR "${variables[@]}" "$emulator"
    --device "$work/root" --udid "$udid" --paired "$@")
}

# usage: serve NAME VARIABLE=VALUE... -- OPTION...
serve() {
  local name=$1
  shift
  emulator_with "$@"
  run_emulator "$name" "${emulator_run[@]}"
}

expect_private() { # FILE KIND MODE
  local found
  found=$(stat -c '%F %a %u' "$1")
  [ "$found" = "$2 $3 $uid" ] || fail "$1 is '$found', not '$2 $3 $uid'"
}
expect_no_warning() { # NAME
  ! grep -q warning "$work/$1.err" || fail "$1 warns: $(cat "$work/$1.err")"
}

serve runtime XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp" --
[ "$emulator_address" = "UNIX:$work/runtime/afcdesk-emulator/usbmuxd.sock" ] ||
  fail "the default address is $emulator_address"
expect_private "$work/runtime/afcdesk-emulator" directory 700
expect_private "$work/runtime/afcdesk-emulator/usbmuxd.sock" socket 600
expect_no_warning runtime
default_address=$emulator_address
listed=$(USBMUXD_SOCKET_ADDRESS=$default_address timeout 30 idevice_id -l) || true
grep -qx "$udid" <<<"$listed" || fail "the owner does not reach the default socket: '$listed'"

serve temporary TMPDIR="$work/tmp" --
[ "$emulator_address" = "UNIX:$work/tmp/afcdesk-emulator-$uid/usbmuxd.sock" ] ||
  fail "without a runtime folder the address is $emulator_address"
expect_private "$work/tmp/afcdesk-emulator-$uid" directory 700
expect_private "$work/tmp/afcdesk-emulator-$uid/usbmuxd.sock" socket 600

mkdir -m 755 "$work/explicit"
serve explicit -- --listen "UNIX:$work/explicit/usbmuxd.sock"
expect_private "$work/explicit/usbmuxd.sock" socket 600
expect_no_warning explicit
explicit_pid=${emulator_pids[-1]}

# usage: expect_refused WHAT REASON VARIABLE=VALUE... -- OPTION...
expect_refused() {
  local what=$1 reason=$2 status=0
  shift 2
  emulator_with "$@"
  timeout 30 "${emulator_run[@]}" </dev/null >"$work/refused.out" 2>"$work/refused.err" ||
    status=$?
  [ "$status" -eq 1 ] || fail "$what: the emulator started (status $status): $(cat "$work/refused.out")"
  grep -q "$reason" "$work/refused.err" || fail "$what: '$(cat "$work/refused.err")'"
}

# What others may have put where the folder goes, in /tmp or a runtime folder.
mkdir -m 700 "$work/elsewhere"
refused_cases=(link open file)
if [ "$uid" -eq 0 ]; then refused_cases+=(foreign); else echo "skipped: another user's folder (not root)"; fi
for case in "${refused_cases[@]}"; do
  runtime=$work/refused-$case
  mkdir -m 755 "$runtime"
  folder=$runtime/afcdesk-emulator
  case $case in
    link) ln -s "$work/elsewhere" "$folder" ;;
    open) mkdir -m 755 "$folder" ;;
    file) : >"$folder" ;;
    foreign) mkdir -m 700 "$folder" && chown 65534:65534 "$folder" ;;
  esac
  expect_refused "$case" refused XDG_RUNTIME_DIR="$runtime" --
  [ -z "$(ls -A "$work/elsewhere")" ] || fail "$case: a socket went through the link"
done

# A second emulator leaves the first one's socket alone, and a file at a
# UNIX: address is no socket to replace; a socket nobody answers is.
expect_refused "a second emulator" "another server answers" XDG_RUNTIME_DIR="$work/runtime" --
listed=$(USBMUXD_SOCKET_ADDRESS=$default_address timeout 30 idevice_id -l) || true
grep -qx "$udid" <<<"$listed" || fail "the first emulator lost its socket: '$listed'"
printf 'kept' >"$work/explicit/notes.txt"
expect_refused "a file" "not a socket" -- --listen "UNIX:$work/explicit/notes.txt"
[ "$(cat "$work/explicit/notes.txt")" = kept ] || fail "the file at the address was lost"
# Killed, it leaves its socket behind.
{
  kill -KILL "$explicit_pid"
  wait "$explicit_pid" || true
} 2>/dev/null
[ -S "$work/explicit/usbmuxd.sock" ] || fail "the killed emulator left no socket to replace"
serve restarted -- --listen "UNIX:$work/explicit/usbmuxd.sock"
expect_private "$work/explicit/usbmuxd.sock" socket 600

# usage: expect_tcp_warning NAME SOURCE
expect_tcp_warning() {
  grep -q "warning: .*TCP.*(from $2).*every local user can reach it" "$work/$1.err" ||
    fail "no warning for TCP from $2: '$(cat "$work/$1.err")'"
}
serve tcp -- --listen 127.0.0.1:0
tcp_address=$emulator_address
expect_tcp_warning tcp --listen
serve environment USBMUXD_SOCKET_ADDRESS=127.0.0.1:0 --
[[ $emulator_address == 127.0.0.1:* ]] || fail "USBMUXD_SOCKET_ADDRESS was not served: $emulator_address"
expect_tcp_warning environment USBMUXD_SOCKET_ADDRESS

if [ "$uid" -ne 0 ]; then
  echo "skipped: another user's client (not root)"
  echo "PASS"
  exit 0
fi
# usage: list_as_nobody ADDRESS
list_as_nobody() {
  USBMUXD_SOCKET_ADDRESS=$1 timeout 30 \
    setpriv --reuid=65534 --regid=65534 --clear-groups idevice_id -l 2>&1 || true
}
listed=$(list_as_nobody "$default_address")
! grep -q "$udid" <<<"$listed" || fail "another user reached the default socket: '$listed'"
listed=$(list_as_nobody "$tcp_address")
grep -qx "$udid" <<<"$listed" || fail "another user did not reach the TCP socket: '$listed'"
echo "PASS"
