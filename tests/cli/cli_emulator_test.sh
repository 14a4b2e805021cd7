#!/usr/bin/env bash
# afcdesk-cli through the libimobiledevice library against the emulator,
# which plays the two demo devices as iPhones: every command, --json, --all,
# an unplug during a download and Ctrl+C during an upload.
# usage: cli_emulator_test.sh AFCDESK-CLI IMOBILEDEVICE-TREE EMULATOR DEMO-RACK-SCRIPT
set -euo pipefail
source "$(dirname "$0")/cli_lib.sh"
source "$(dirname "$0")/../../backends/imobiledevice/emulator/await-address.sh"
cli_program=$1
export CommonProgramFiles=$2
unset AFCDESK_SIM_RACK
rack=$work/rack
bash "$4" "$rack" >/dev/null
iphone=0a1b2c3d4e5f60718293a4b5c6d7e8f901234567
ipad=7f6e5d4c3b2a19081726354453627180a9b8c7d6
ipad_root=$rack/plain-ipad/root
mkdir "$work/local" "$work/runtime"

# The emulator takes "unplug UDID" on its standard input: a pipe kept open here.
mkfifo "$work/control"
exec 3<>"$work/control"
env -u USBMUXD_SOCKET_ADDRESS XDG_RUNTIME_DIR="$work/runtime" "$3" --rack "$rack" <&3 \
  >"$work/emulator.out" 2>"$work/emulator.err" &
background_pids+=("$!")
address=$(await_emulator_address "$work/emulator.out" "$!")
[ -n "$address" ] || fail "the emulator did not start: $(cat "$work/emulator.out" "$work/emulator.err")"
export USBMUXD_SOCKET_ADDRESS=$address

echo "--- devices, info, ls, apps"
expect_status 0 devices --json
json_check "devices" 'sorted((d["udid"], d["name"], d["connected"]) for d in data) == [("'$iphone'", "演示 iPhone", True), ("'$ipad'", "Demo iPad", True)]' <<<"$out"
expect_status 0 info "Demo iPad" --json
json_check "info" 'data["udid"] == "'$ipad'" and data["name"] == "Demo iPad" and data["storage"]["total_bytes"] > 0' <<<"$out"
expect_status 0 ls --json "7f6e:/Downloads"
json_check "ls" 'sorted((e["name"], e["type"]) for e in data) == [("会议记录.txt", "file"), ("新建文件夹", "folder"), ("照片 说明_2024.txt", "file")]' <<<"$out"
expect_status 0 apps "Demo iPad" --json
json_check "apps" '[a["bundle_id"] for a in data] == ["com.example.notes", "com.example.pdfreader"]' <<<"$out"
expect_status 3 ls /
expect_status 3 ls "No Such Phone:/"
expect_status 1 ls "Demo iPad:/nothing"

echo "--- mkdir, put, mv, get, rm"
head -c 500000 /dev/urandom >"$work/local/数据.bin"
expect_status 0 mkdir -p "Demo iPad:/work/a"
expect_status 0 put "$work/local/数据.bin" "Demo iPad:/work/a"
same_file "$work/local/数据.bin" "$ipad_root/work/a/数据.bin"
expect_status 1 put "$work/local/数据.bin" "Demo iPad:/work/a"
expect_status 0 mv "Demo iPad:/work/a/数据.bin" /work/b.bin
mkdir "$work/down"
expect_status 0 get "Demo iPad:/work" "$work/down"
same_file "$work/local/数据.bin" "$work/down/work/b.bin"
expect_status 0 rm -r "Demo iPad:/work"
[ ! -e "$ipad_root/work" ] || fail "rm -r left the folder"
expect_status 0 put --app com.example.notes "$work/local/数据.bin" "Demo iPad:/"
same_file "$work/local/数据.bin" "$rack/plain-ipad/apps/com.example.notes/container/Documents/数据.bin"

echo "--- --all"
mkdir "$work/all"
expect_status 0 get --all /Downloads/会议记录.txt "$work/all"
[ "$(grep -c '下载完成' <<<"$err")" = 2 ] || fail "not one summary each: $err"
same_file "$ipad_root/Downloads/会议记录.txt" "$work/all/$ipad/会议记录.txt"
same_file "$rack/jailbroken-iphone/root/Downloads/会议记录.txt" "$work/all/$iphone/会议记录.txt"

echo "--- Ctrl+C during an upload"
printf 'delay_ms=40\n' >"$rack/plain-ipad/faults.txt"
interrupted_put_leaves_nothing "$ipad_root"

echo "--- the device unplugged during a download"
mkdir "$work/unplugged"
"$cli_program" get "Demo iPad:/DCIM/100APPLE/IMG_0007.MOV" "$work/unplugged" </dev/null \
  >"$work/out" 2>"$work/err" &
get_pid=$!
background_pids+=("$get_pid")
for _ in $(seq 200); do [ -n "$(ls -A "$work/unplugged")" ] && break; sleep 0.1; done
echo "unplug $ipad" >&3
status=0
wait "$get_pid" || status=$?
[ "$status" = 1 ] || fail "get cut by an unplug exited with $status: $(cat "$work/err")"
# One line for the file cut short, then the summary.
[ "$(wc -l <"$work/err")" = 2 ] && grep -q '^/DCIM/100APPLE/IMG_0007.MOV  ' "$work/err" ||
  fail "not one line for the unplug: $(cat "$work/err")"
[ -z "$(ls -A "$work/unplugged")" ] || fail "a partial download is left: $(ls -A "$work/unplugged")"
echo PASS
