#!/usr/bin/env bash
# ifuse lists the emulated phone's apps that share documents and mounts one
# app's Documents through house arrest: what is there reads, a file written
# lands in the app's container and nowhere else, a file with a second name
# outside keeps its time, and an app the phone lacks, or one that shares
# nothing, is not mounted (its whole container is).
# usage: ifuse_documents_test.sh EMULATOR
set -euo pipefail
[ -c /dev/fuse ] || { echo "no /dev/fuse"; exit 77; }
source "$(dirname "$0")/emulator_up.sh"
udid=ifuse-apps-0001
phone=$work/phone
documents=$phone/apps/com.example.notes/container/Documents
mkdir -p "$phone/root" "$documents" "$phone/apps/com.example.camera/container/Documents"
printf 'UniqueDeviceID=%s\nDeviceName=Apps Phone\n' "$udid" >"$phone/identity.txt"
printf 'paired=1\n' >"$phone/flags.txt"
: >"$phone/plugged"
printf 'CFBundleDisplayName=备忘录\nCFBundleName=Notes\nUIFileSharingEnabled=1\n' \
  >"$phone/apps/com.example.notes/app.txt"
printf 'CFBundleName=Camera\nUIFileSharingEnabled=0\n' >"$phone/apps/com.example.camera/app.txt"
printf 'old notes' >"$documents/旧笔记.txt"
printf 'outside' >"$work/outside.txt"
ln "$work/outside.txt" "$documents/twin.txt"
start_emulator_with "$1" --rack-device "$phone"

make_mount_point

apps=$(timeout 30 ifuse --list-apps -u "$udid" 2>&1) || fail "--list-apps: $apps"
grep -q 'com.example.notes' <<<"$apps" || fail "the sharing app is not listed: $apps"
! grep -q 'com.example.camera' <<<"$apps" || fail "an app that shares nothing is listed: $apps"

ifuse_mount "$mount_point" -u "$udid" --documents com.example.notes
[ "$(cat "$mount_point/旧笔记.txt")" = 'old notes' ] || fail "reading a document"
printf 'new notes' >"$mount_point/新笔记.txt"
[ "$(cat "$documents/新笔记.txt")" = 'new notes' ] || fail "writing a document"
[ ! -e "$phone/root/新笔记.txt" ] || fail "the document went to the phone's root"
outside_time=$(stat -c %Y "$work/outside.txt")
! touch -d 2001-01-01 "$mount_point/twin.txt" 2>/dev/null || fail "touching a second name"
[ "$(stat -c %Y "$work/outside.txt")" = "$outside_time" ] || fail "a file outside got a new time"
fusermount -u "$mount_point"

for app in com.example.missing com.example.camera; do
  ! timeout 30 ifuse -u "$udid" --documents "$app" "$mount_point" 2>/dev/null ||
    fail "the documents of $app were mounted"
done
ifuse_mount "$mount_point" -u "$udid" --container com.example.camera
[ -d "$mount_point/Documents" ] || fail "the container of an app that shares nothing"
fusermount -u "$mount_point"
echo "PASS"
