#!/usr/bin/env bash
# Installs the build into a temporary prefix and starts the installed program
# as a user would, on the offscreen platform: with --demo it connects and sees
# a demo device made in the user's data folder; without CommonProgramFiles it
# loads the installed real-device library, which reports a usbmuxd it cannot
# reach. The installed desktop entry and AppStream data must validate.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
app_id=io.github.afcdesk.afcdesk
work=$(mktemp -d)
program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
program=$work/prefix/bin/afcdesk
[ -x "$program" ] || fail "no installed program"
shopt -s nullglob
trees=("$work"/prefix/lib*/afcdesk "$work"/prefix/lib/*/afcdesk)
[ ${#trees[@]} -eq 1 ] || fail "expected one library folder, found: ${trees[*]}"
for tree in imobiledevice simulator; do
  for library in "Mobile Device Support/iTunesMobileDevice.so" \
    "Apple Application Support/CoreFoundation.so"; do
    [ -f "${trees[0]}/$tree/Apple/$library" ] || fail "missing $tree/Apple/$library"
  done
done

share=$work/prefix/share
desktop-file-validate "$share/applications/$app_id.desktop"
appstreamcli validate --no-net "$share/metainfo/$app_id.metainfo.xml"
[ -f "$share/icons/hicolor/scalable/apps/$app_id.svg" ] || fail "no scalable icon"
for size in 16 32 48 256; do
  png=$share/icons/hicolor/${size}x$size/apps/$app_id.png
  file "$png" | grep -q "PNG image data, $size x $size" || fail "no ${size}px icon"
done

# The help names the tree the program loads by default.
"$program" --help | grep -qF "${trees[0]}/imobiledevice" || fail "--help does not name the tree"
QT_QPA_PLATFORM=offscreen "$program" --no-such-option 2>"$work/bad.log" && fail "an unknown option was accepted"
grep -qF -- "--no-such-option" "$work/bad.log" || fail "the unknown option is not named"

# Starts the installed program as a user (HOME in the work folder, no
# CommonProgramFiles), logging to FILE; more variables and options follow.
start() {
  local log=$1
  shift
  env -u CommonProgramFiles -u AFCDESK_SIM_RACK -u XDG_DATA_HOME HOME="$work/home" \
    QT_QPA_PLATFORM=offscreen "$@" --connect --log 2>"$log" >/dev/null &
  program_pid=$!
}
# Waits up to a minute for a line of the log.
wait_for() {
  local log=$1 line=$2
  for _ in $(seq 600); do
    grep -qxF -- "$line" "$log" && return 0
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$log" >&2
  fail "no line '$line'"
}
stop() {
  kill "$program_pid"
  wait "$program_pid" 2>/dev/null || true
  program_pid=
}

start "$work/demo.log" "$program" --demo
wait_for "$work/demo.log" "演示 iPhone 已经连接!"
stop
[ -f "$work/home/.local/share/afcdesk/demo-rack/plain-ipad/plugged" ] ||
  fail "no demo rack in the user's data folder"

# Port 1 on the loopback: nothing listens there, as when usbmuxd is not running.
start "$work/real.log" USBMUXD_SOCKET_ADDRESS=127.0.0.1:1 "$program"
wait_for "$work/real.log" "InitialModule...ok"
wait_for "$work/real.log" "NotificationSubscribe..."
usbmuxd_line=$(printf '%s' "无法订阅设备通知（错误 0xE8020101）：连接不上 usbmuxd，它没有运行或没有安装。"\
"请安装并启动 usbmuxd（sudo apt install usbmuxd，sudo systemctl start usbmuxd）；"\
"然后先按“断开连接设备”，再按“连接设备”")
wait_for "$work/real.log" "$usbmuxd_line"
grep -qxF "NotificationSubscribe...ok" "$work/real.log" && fail "subscribed without usbmuxd"
stop

# The command line finds the same libraries: the demo devices with --demo,
# and without usbmuxd it stops with the library's status.
cli=$work/prefix/bin/afcdesk-cli
[ -f "$share/bash-completion/completions/afcdesk-cli" ] || fail "no bash completion"
bash -c "source /usr/share/bash-completion/bash_completion 2>/dev/null; source '$share/bash-completion/completions/afcdesk-cli'; complete -p afcdesk-cli" >/dev/null ||
  fail "the completion does not load"
devices=$(env -u CommonProgramFiles -u AFCDESK_SIM_RACK HOME="$work/home" "$cli" --demo devices) ||
  fail "afcdesk-cli --demo devices failed"
grep -q $'\t演示 iPhone\t' <<<"$devices" || fail "afcdesk-cli sees no demo device: $devices"
status=0
env -u CommonProgramFiles USBMUXD_SOCKET_ADDRESS=127.0.0.1:1 "$cli" devices 2>"$work/cli.log" || status=$?
[ "$status" = 4 ] || fail "afcdesk-cli without usbmuxd exited with $status: $(cat "$work/cli.log")"
grep -q 'usbmuxd' "$work/cli.log" || fail "afcdesk-cli does not name usbmuxd: $(cat "$work/cli.log")"
echo "install test passed"
