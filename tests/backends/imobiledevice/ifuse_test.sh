#!/usr/bin/env bash
# ifuse mounts the emulated phone and works on it as on a device: files are
# created, overwritten, appended to, truncated, touched and linked, and what
# the phone's folder holds after each step is checked on the host. Links that
# lead out of the phone, and hard links, are refused.
# usage: ifuse_test.sh EMULATOR
set -euo pipefail
# Without a FUSE device there is nothing to mount: ctest reports a skip.
[ -c /dev/fuse ] || { echo "no /dev/fuse"; exit 77; }
source "$(dirname "$0")/emulator_up.sh"
start_emulator "$1" ifuse-test-0001
root=$work/root
make_mount_point

ifuse_mount "$mount_point" -u ifuse-test-0001

m=$mount_point
expect_content() { # FILE EXPECTED STEP
  [ "$(cat "$root/$1")" = "$2" ] || fail "$3: '$1' holds '$(cat "$root/$1")', not '$2'"
}
expect_absent() { # NAME STEP
  [ ! -e "$root/$1" ] && [ ! -L "$root/$1" ] || fail "$2: '$1' was made"
}

printf 'first version' >"$m/notes.txt"
expect_content notes.txt 'first version' "create"
printf 'second' >"$m/notes.txt"
expect_content notes.txt 'second' "overwrite"
printf '+more' >>"$m/notes.txt"
expect_content notes.txt 'second+more' "append"
truncate -s 3 "$m/notes.txt"
expect_content notes.txt 'sec' "truncate to 3 bytes"
truncate -s 6 "$m/notes.txt"
[ "$(stat -c %s "$root/notes.txt")" -eq 6 ] || fail "truncate to 6 bytes"
printf 'abc' | dd of="$m/notes.txt" bs=1 seek=1 conv=notrunc status=none
[ "$(head -c 4 "$root/notes.txt")" = sabc ] || fail "write inside the file"

touch -d '2001-02-03 04:05:06 UTC' "$m/notes.txt"
[ "$(stat -c %Y "$root/notes.txt")" -eq 981173106 ] || fail "touch set no time"
touch "$m/empty.txt"
[ -f "$root/empty.txt" ] && [ ! -s "$root/empty.txt" ] || fail "touch made no empty file"

mkdir "$m/docs"
ln -s ../notes.txt "$m/docs/link"
[ "$(readlink "$root/docs/link")" = ../notes.txt ] || fail "the link holds the wrong target"
[ "$(head -c 4 "$m/docs/link")" = sabc ] || fail "reading through the link"
ln -s /notes.txt "$m/absolute"
[ "$(readlink "$root/absolute")" = /notes.txt ] || fail "an absolute link inside the phone"

! ln -s ../../outside "$m/docs/escape" 2>/dev/null || fail "a link out of the phone was made"
expect_absent docs/escape "a link out of the phone"
! ln "$m/notes.txt" "$m/hard" 2>/dev/null || fail "a hard link was made"
expect_absent hard "a hard link"

rm "$m/docs/link"
[ -f "$root/notes.txt" ] && [ ! -L "$root/docs/link" ] || fail "removing the link"
echo "PASS"
