#!/usr/bin/env bash
# afcdesk-cli against the simulator: every command, the exit statuses as a
# table, --json against the documented keys, --all on two devices, a device
# unplugged during a download, Ctrl+C during transfers, files in the way,
# names that lead out of the local folder and a local file that vanishes.
# usage: cli_simulator_test.sh AFCDESK-CLI SIMULATOR-TREE DEMO-RACK-SCRIPT
set -euo pipefail
source "$(dirname "$0")/cli_lib.sh"
cli_program=$1
export CommonProgramFiles=$2
export AFCDESK_SIM_RACK=$work/rack
bash "$3" "$AFCDESK_SIM_RACK" >/dev/null
iphone=0a1b2c3d4e5f60718293a4b5c6d7e8f901234567
ipad=7f6e5d4c3b2a19081726354453627180a9b8c7d6
ipad_root=$AFCDESK_SIM_RACK/plain-ipad/root
iphone_root=$AFCDESK_SIM_RACK/jailbroken-iphone/root
notes=$AFCDESK_SIM_RACK/plain-ipad/apps/com.example.notes/container/Documents
mkdir "$work/local"

# A third device, unplugged until a case plugs it: same name as the iPad,
# and a UDID that shares the iPad's first letters.
twin=$AFCDESK_SIM_RACK/twin-ipad
mkdir -p "$twin/root"
printf 'DeviceName=Demo iPad\nUniqueDeviceID=7f6e0000000000000000000000000000000000ff\n' \
  >"$twin/identity.txt"

echo "--- exit statuses"
# status | arguments (| between them)
while IFS='|' read -r wanted arguments; do
  IFS='|' read -r -a argv <<<"$arguments"
  expect_status "$wanted" "${argv[@]}"
done <<TABLE
0|--help
0|ls|--help
0|--version
0|devices
0|ls|Demo iPad:/
0|ls|$ipad:/Documents
0|ls|7f6e5:/
0|ls|演示 iPhone:/notes link
0|info|Demo iPad
0|apps|7f6e
2|
2|frob
2|ls|-x|Demo iPad:/
2|ls|--watch|Demo iPad:/
2|ls|--app
2|get|Demo iPad:/Documents
2|put|$work/local|/Documents
2|put|$work/local|Documents
2|get|Downloads|$work/local
2|mv|Demo iPad:/a|演示 iPhone:/b
2|get|--all|Demo iPad:/Downloads|$work/local
2|devices|extra
2|rm|--json|Demo iPad:/x
3|ls|/
3|ls|:/
3|info
3|ls|No Such Phone:/
1|ls|Demo iPad:/no such folder
1|rm|Demo iPad:/Documents
1|rm|Demo iPad:/nothing here
1|mkdir|Demo iPad:/Documents
1|mkdir|Demo iPad:/a/b/c
1|mv|Demo iPad:/nothing|/else
1|get|Demo iPad:/Downloads|$work/no such folder
1|put|$work/local|Demo iPad:/notes link
1|ls|--app|com.example.camera|Demo iPad:/
TABLE

echo "--- several devices match one name, or one UDID's first letters"
touch "$twin/plugged"
expect_status 3 ls "Demo iPad:/"
grep -q "$ipad" <<<"$err" && grep -q 7f6e0000 <<<"$err" || fail "the matches are not named: $err"
expect_status 3 ls "7f6e:/"
expect_status 0 ls "7f6e5:/"
rm "$twin/plugged"

echo "--- devices --watch: arrivals and departures until Ctrl+C"
"$cli_program" devices --watch --json </dev/null >"$work/watch" 2>"$work/watch.err" &
watch_pid=$!
background_pids+=("$watch_pid")
for _ in $(seq 200); do [ "$(wc -l <"$work/watch")" -ge 2 ] && break; sleep 0.1; done
touch "$twin/plugged"
for _ in $(seq 200); do [ "$(wc -l <"$work/watch")" -ge 3 ] && break; sleep 0.1; done
rm "$twin/plugged"
for _ in $(seq 200); do [ "$(wc -l <"$work/watch")" -ge 4 ] && break; sleep 0.1; done
kill -INT "$watch_pid"
status=0
wait "$watch_pid" || status=$?
[ "$status" = 0 ] || fail "devices --watch ended with $status: $(cat "$work/watch.err")"
python3 -c '
import json, sys
events = [json.loads(line) for line in open(sys.argv[1])]
seen = [(e["event"], e["device"]["udid"][:4]) for e in events]
wanted = [("attached", "0a1b"), ("attached", "7f6e"), ("attached", "7f6e"), ("detached", "7f6e")]
if sorted(seen[:2]) != wanted[:2] or seen[2:] != wanted[2:] or events[2]["device"]["udid"] != events[3]["device"]["udid"]:
    sys.exit("FAIL: devices --watch: %s" % seen)
' "$work/watch" || exit 1

echo "--- the only device attached: no DEVICE needed"
rm "$AFCDESK_SIM_RACK/jailbroken-iphone/plugged"
expect_status 0 ls /Downloads
grep -q '会议记录.txt' <<<"$out" || fail "ls of the only device: $out"
mkdir "$work/only"
expect_status 0 get /Downloads/会议记录.txt "$work/only"
same_file "$ipad_root/Downloads/会议记录.txt" "$work/only/会议记录.txt"
expect_status 0 info
touch "$AFCDESK_SIM_RACK/jailbroken-iphone/plugged"

echo "--- a library that is not there"
CommonProgramFiles=$work/nowhere expect_status 4 devices
[ -n "$err" ] || fail "no reason given for the library"

echo "--- --json keys"
expect_status 0 devices --json
json_check "devices" '[sorted(d) for d in data] == [sorted(["udid", "name", "product_type", "product_version", "connected", "jailbroken"])] * 2' <<<"$out"
json_check "devices values" '{d["udid"]: (d["name"], d["jailbroken"], d["connected"]) for d in data} == {"'$iphone'": ("演示 iPhone", True, True), "'$ipad'": ("Demo iPad", False, True)}' <<<"$out"
expect_status 0 info "Demo iPad" --json
json_check "info" 'set(data) == {"name", "device_class", "product_type", "udid", "product_version", "serial_number", "activation_state", "baseband_version", "build_version", "firmware_version", "imei", "iccid", "imsi", "model_number", "phone_number", "sim_status", "jailbroken", "storage"}' <<<"$out"
json_check "info values" 'data["udid"] == "'$ipad'" and data["jailbroken"] is False and set(data["storage"]) == {"total_bytes", "free_bytes"} and 0 <= data["storage"]["free_bytes"] <= data["storage"]["total_bytes"] and data["storage"]["total_bytes"] > 0' <<<"$out"
expect_status 0 --json ls "演示 iPhone:/"
json_check "ls" 'all(set(e) == {"name", "type", "size", "modified", "link_target"} for e in data)' <<<"$out"
json_check "ls values" '{e["name"]: (e["type"], e["link_target"]) for e in data} == {"Camera Roll": ("link", "DCIM/100APPLE"), "DCIM": ("folder", None), "Documents": ("folder", None), "Downloads": ("folder", None), "dangling link": ("link", "Downloads/gone.txt"), "notes link": ("link", "/Documents/my notes.txt")}' <<<"$out"
expect_status 0 ls --json "Demo iPad:/Downloads/会议记录.txt"
json_check "ls of a file" 'len(data) == 1 and data[0]["name"] == "会议记录.txt" and data[0]["type"] == "file" and data[0]["size"] == 13 and isinstance(data[0]["modified"], int)' <<<"$out"
expect_status 0 apps "Demo iPad" --json
json_check "apps" 'data == [{"bundle_id": "com.example.notes", "name": "备忘录"}, {"bundle_id": "com.example.pdfreader", "name": "PDF Reader"}]' <<<"$out"

mkdir "$ipad_root/odd"
printf 'x' >"$ipad_root/odd/"$'bad\xff name'
expect_status 0 ls --json "Demo iPad:/odd"
json_check "a name that is not UTF-8" 'data[0]["name"] == "bad\udcff name"' <<<"$out"
expect_status 0 ls "Demo iPad:/odd"
[ "$out" = $'bad\xff name' ] || fail "the name's bytes changed: $out"
rm -r "$ipad_root/odd"

echo "--- plain output"
expect_status 0 devices
[ "$(wc -l <<<"$out")" = 2 ] && grep -q "^$ipad	Demo iPad	iPad7,5	" <<<"$out" || fail "devices: $out"
expect_status 0 ls -l "Demo iPad:/"
grep -q '^l .* notes link -> /Documents/my notes.txt$' <<<"$out" || fail "ls -l: $out"
grep -q '^d .* Downloads$' <<<"$out" || fail "ls -l: $out"
expect_status 0 info "Demo iPad"
grep -q "^设备标识：$ipad$" <<<"$out" && grep -q '^越狱状态：未越狱$' <<<"$out" ||
  fail "info: $out"

echo "--- mkdir, put, mv, rm, get"
expect_status 0 mkdir -p "Demo iPad:/work/deep/er"
[ -d "$ipad_root/work/deep/er" ] || fail "mkdir -p made nothing"
expect_status 0 mkdir "Demo iPad:/work/new"
expect_status 0 mkdir -p "Demo iPad:/work/new"
head -c 300000 /dev/urandom >"$work/local/大文件.bin"
mkdir -p "$work/tree/sub"
printf 'one' >"$work/tree/one.txt"
printf 'two' >"$work/tree/sub/two.txt"
expect_status 0 put "$work/local/大文件.bin" "$work/tree" "Demo iPad:/work"
same_file "$work/local/大文件.bin" "$ipad_root/work/大文件.bin"
same_file "$work/tree/sub/two.txt" "$ipad_root/work/tree/sub/two.txt"
grep -q '上传完成' <<<"$err" || fail "no summary: $err"
expect_status 0 mv "Demo iPad:/work/大文件.bin" /work/new
[ -f "$ipad_root/work/new/大文件.bin" ] && [ ! -e "$ipad_root/work/大文件.bin" ] ||
  fail "mv into a folder"
expect_status 0 mv "Demo iPad:/work/new/大文件.bin" "Demo iPad:/work/renamed.bin"
[ -f "$ipad_root/work/renamed.bin" ] || fail "mv to a new name"
expect_status 1 mv "Demo iPad:/work/renamed.bin" /work/tree/one.txt
same_file "$work/tree/one.txt" "$ipad_root/work/tree/one.txt"
mkdir "$work/down"
expect_status 0 get "Demo iPad:/work/renamed.bin" "Demo iPad:/work/tree" "$work/down"
same_file "$work/local/大文件.bin" "$work/down/renamed.bin"
same_file "$work/tree/sub/two.txt" "$work/down/tree/sub/two.txt"
expect_status 0 rm "Demo iPad:/work/renamed.bin"
expect_status 0 rm -r "Demo iPad:/work"
[ ! -e "$ipad_root/work" ] || fail "rm -r left the folder"

echo "--- an app's Documents"
expect_status 0 put --app com.example.notes "$work/tree/one.txt" "Demo iPad:/"
same_file "$work/tree/one.txt" "$notes/one.txt"
[ ! -e "$ipad_root/one.txt" ] || fail "the document went to the device's root"
expect_status 0 ls --app com.example.notes "Demo iPad:/归档"
[ "$out" = "去年.txt" ] || fail "ls in an app: $out"
expect_status 0 get --app com.example.notes "Demo iPad:/" "$work/down"
same_file "$notes/购物清单.txt" "$work/down/com.example.notes/购物清单.txt"
expect_status 0 ls --app com.example.notes "Demo iPad:/../../"
grep -q '购物清单.txt' <<<"$out" || fail "\"..\" led out of the Documents: $out"

echo "--- a file in the way: kept without --force, replaced with it"
mkdir "$work/again"
printf 'mine' >"$work/again/会议记录.txt"
expect_status 1 get "Demo iPad:/Downloads/会议记录.txt" "Demo iPad:/Downloads/照片 说明_2024.txt" \
  "$work/again"
[ "$(cat "$work/again/会议记录.txt")" = mine ] || fail "an existing file was replaced"
grep -q '已跳过 .*会议记录.txt' <<<"$err" || fail "no line for the skipped file: $err"
same_file "$ipad_root/Downloads/照片 说明_2024.txt" "$work/again/照片 说明_2024.txt"
expect_status 0 get --force "Demo iPad:/Downloads/会议记录.txt" "$work/again"
same_file "$ipad_root/Downloads/会议记录.txt" "$work/again/会议记录.txt"
expect_status 0 put "$work/tree/one.txt" "Demo iPad:/Documents"
printf 'changed' >"$work/changed.txt"
cp "$work/changed.txt" "$work/tree/one.txt"
expect_status 1 put "$work/tree/one.txt" "Demo iPad:/Documents"
grep -q '已跳过' <<<"$err" || fail "no line for the skipped upload: $err"
[ "$(cat "$ipad_root/Documents/one.txt")" = one ] || fail "an existing device file was replaced"

echo "--- --all: one summary line each"
mkdir "$work/all"
expect_status 0 get --all /Downloads/会议记录.txt "$work/all"
[ "$(grep -c '下载完成' <<<"$err")" = 2 ] || fail "not one summary each: $err"
grep -q '^演示 iPhone: ' <<<"$err" && grep -q '^Demo iPad: ' <<<"$err" || fail "summaries: $err"
same_file "$iphone_root/Downloads/会议记录.txt" "$work/all/$iphone/会议记录.txt"
same_file "$ipad_root/Downloads/会议记录.txt" "$work/all/$ipad/会议记录.txt"
expect_status 0 put --all "$work/tree/sub/two.txt" :/Downloads
same_file "$work/tree/sub/two.txt" "$iphone_root/Downloads/two.txt"
same_file "$work/tree/sub/two.txt" "$ipad_root/Downloads/two.txt"

echo "--- a name that would lead out of the local folder"
sed -i 's|^DeviceName=.*|DeviceName=../escaped|' "$AFCDESK_SIM_RACK/plain-ipad/identity.txt"
mkdir -p "$work/jail/inside"
cli get "$ipad:/" "$work/jail/inside"
[ "$status" = 1 ] || fail "a device named ../escaped downloaded with status $status: $err"
[ -z "$(ls -A "$work/jail" | grep -v '^inside$')" ] || fail "written outside: $(ls -A "$work/jail")"
[ -n "$err" ] || fail "no line for the refused name"
bash "$3" "$AFCDESK_SIM_RACK" >/dev/null

echo "--- a local file that vanishes during put"
head -c $((2 * 1024 * 1024)) /dev/urandom >"$work/slow.bin"
printf 'soon gone' >"$work/vanishing.txt"
printf 'delay_ms=30\n' >"$AFCDESK_SIM_RACK/plain-ipad/faults.txt"
"$cli_program" put "$work/slow.bin" "$work/vanishing.txt" "Demo iPad:/Downloads" \
  </dev/null >"$work/out" 2>"$work/err" &
put_pid=$!
background_pids+=("$put_pid")
await_file "$ipad_root/Downloads/.afcdesk-1.part"
rm "$work/vanishing.txt"
status=0
wait "$put_pid" || status=$?
[ "$status" = 1 ] || fail "put with a vanished file exited with $status: $(cat "$work/err")"
grep -q 'vanishing.txt' "$work/err" || fail "no line for the vanished file: $(cat "$work/err")"
same_file "$work/slow.bin" "$ipad_root/Downloads/slow.bin"
[ ! -e "$ipad_root/Downloads/vanishing.txt" ] || fail "the vanished file arrived"
no_leftovers "$ipad_root"

echo "--- Ctrl+C during a download and an upload: nothing partial"
mkdir "$work/cut"
"$cli_program" get "Demo iPad:/DCIM/100APPLE/IMG_0007.MOV" "$work/cut" </dev/null \
  >"$work/out" 2>"$work/err" &
get_pid=$!
background_pids+=("$get_pid")
for _ in $(seq 200); do [ -n "$(ls -A "$work/cut")" ] && break; sleep 0.1; done
kill -INT "$get_pid"
status=0
wait "$get_pid" || status=$?
[ "$status" = 130 ] || fail "get after Ctrl+C exited with $status: $(cat "$work/err")"
[ -z "$(ls -A "$work/cut")" ] || fail "a partial download is left: $(ls -A "$work/cut")"
interrupted_put_leaves_nothing "$ipad_root"

echo "--- the device unplugged during a download"
printf 'delay_ms=100\n' >"$AFCDESK_SIM_RACK/plain-ipad/faults.txt"
mkdir "$work/unplugged"
"$cli_program" get "Demo iPad:/DCIM/100APPLE" "$work/unplugged" </dev/null \
  >"$work/out" 2>"$work/err" &
get_pid=$!
background_pids+=("$get_pid")
for _ in $(seq 200); do [ -n "$(find "$work/unplugged" -type f)" ] && break; sleep 0.1; done
rm "$AFCDESK_SIM_RACK/plain-ipad/plugged"
status=0
wait "$get_pid" || status=$?
[ "$status" = 1 ] || fail "get cut by an unplug exited with $status: $(cat "$work/err")"
[ "$(grep -c '断开' "$work/err")" = 1 ] || fail "not one line for the unplug: $(cat "$work/err")"
shopt -s nullglob
for file in "$work/unplugged/100APPLE"/*; do
  same_file "$ipad_root/DCIM/100APPLE/$(basename "$file")" "$file"
done
no_leftovers "$work/unplugged"
rm "$AFCDESK_SIM_RACK/plain-ipad/faults.txt"
touch "$AFCDESK_SIM_RACK/plain-ipad/plugged"

echo "--- pair: the trust wait"
printf 'paired=0\npair_answers=pending,accept\n' >"$AFCDESK_SIM_RACK/plain-ipad/flags.txt"
expect_status 0 pair "Demo iPad"
grep -q '信任' <<<"$err" || fail "pair told nothing: $err"
printf 'paired=0\npair_answers=deny\n' >"$AFCDESK_SIM_RACK/plain-ipad/flags.txt"
expect_status 1 pair "Demo iPad"

echo "--- at a terminal: the question asked, and a progress bar"
mkdir "$work/tty"
printf 'mine' >"$work/tty/IMG_0007.MOV"
printf 'n\n' | script -qec "'$cli_program' get '演示 iPhone:/DCIM/100APPLE/IMG_0007.MOV' '$work/tty'" \
  "$work/typescript" >/dev/null
[ "$(cat "$work/tty/IMG_0007.MOV")" = mine ] || fail "replaced though the answer was no"
grep -q '文件已存在，是否要覆盖该文件？' "$work/typescript" || fail "no question: $(cat "$work/typescript")"
printf 'y\n' | script -qec "'$cli_program' get '演示 iPhone:/DCIM/100APPLE/IMG_0007.MOV' '$work/tty'" \
  "$work/typescript" >/dev/null
same_file "$iphone_root/DCIM/100APPLE/IMG_0007.MOV" "$work/tty/IMG_0007.MOV"
grep -q $'\r.*\\[#* *\\] *[0-9]*%' "$work/typescript" || fail "no progress bar at a terminal"

echo "--- no progress bar off a terminal"
expect_status 0 get --force "演示 iPhone:/DCIM/100APPLE/IMG_0007.MOV" "$work/local"
! grep -q $'\r' "$work/err" || fail "a progress bar off a terminal"
echo PASS
