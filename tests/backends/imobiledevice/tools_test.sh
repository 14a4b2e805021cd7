#!/usr/bin/env bash
# libimobiledevice's own tools against the emulator: ideviceinfo reads the
# disk usage domain and gets the capacity values, not the identity.
# usage: tools_test.sh EMULATOR
set -euo pipefail
source "$(dirname "$0")/emulator_up.sh"
start_emulator "$1" tools-test-0001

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
