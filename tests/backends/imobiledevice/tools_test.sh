#!/usr/bin/env bash
# libimobiledevice's own tools against the emulator: ideviceinfo reads the
# disk usage domain and gets the capacity values, not the identity.
# usage: tools_test.sh EMULATOR
set -euo pipefail
emulator=$1
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

mkdir "$work/root"
"$emulator" --listen 127.0.0.1:0 --device "$work/root" --udid tools-test-0001 --paired \
  </dev/null >"$work/emulator.out" 2>&1 &
pid=$!
for _ in $(seq 100); do
  grep -q '^usbmuxd at ' "$work/emulator.out" && break
  sleep 0.1
done
address=$(sed -n 's/^usbmuxd at USBMUXD_SOCKET_ADDRESS=//p' "$work/emulator.out")
[ -n "$address" ] || { cat "$work/emulator.out"; echo "the emulator did not start"; exit 1; }
export USBMUXD_SOCKET_ADDRESS=$address

fail() { echo "FAIL: $*"; exit 1; }

usage=$(timeout 30 ideviceinfo -u tools-test-0001 -q com.apple.disk_usage)
echo "$usage"
for key in TotalDiskCapacity TotalDataCapacity TotalDataAvailable AmountDataAvailable; do
  grep -Eq "^$key: [0-9]+$" <<<"$usage" || fail "no $key in the disk usage domain"
done
grep -Eq '^TotalDiskCapacity: [1-9]' <<<"$usage" || fail "a disk of no capacity"
! grep -q '^DeviceName:' <<<"$usage" || fail "the identity answered for the disk usage domain"

single=$(timeout 30 ideviceinfo -u tools-test-0001 -q com.apple.disk_usage -k TotalDiskCapacity)
[[ $single =~ ^[1-9][0-9]*$ ]] || fail "one key of the domain: '$single'"
name=$(timeout 30 ideviceinfo -u tools-test-0001 -k DeviceName)
[ -n "$name" ] || fail "the identity without a domain is gone"
echo "PASS"
