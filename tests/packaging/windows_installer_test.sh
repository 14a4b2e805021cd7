#!/usr/bin/env bash
# The Windows installer under Wine, in a prefix of its own: installed silently
# for every user (/S) and for this user only (/S /CurrentUser); each time the
# uninstall key lists it with its version, the program started from the demo
# Start menu entry shows the demo devices, and the uninstaller, run as the key
# says, leaves the prefix's files and registry as they were before.
# usage: windows_installer_test.sh afcdesk-VERSION-setup.exe window_log_probe.exe
set -euo pipefail
setup=$(realpath "$1")
probe=$(realpath "$2")
version=$(basename "$setup" | sed -n 's/^afcdesk-\(.*\)-setup\.exe$/\1/p')
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
export WINEDEBUG=-all LC_ALL=C.UTF-8
# Wine's menu builder would copy the Start menu entries into this machine's own menus.
export WINEDLLOVERRIDES=winemenubuilder.exe=d
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/afcdesk-setup.XXXXXX")
export WINEPREFIX
work=$(mktemp -d)
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$WINEPREFIX" "$work"' EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

# Waits for every program of the prefix to end, and the registry to be saved.
settle() { "$wineserver" -w; }

# The prefix's files, and its registry as "[key] value" lines. Left out: the
# temporary folder, where an uninstaller runs from a copy of itself (and asks
# Windows to remove it at the next start), and what Wine keeps of the
# hardware it finds (the display, which the program's start brings up, and
# the network cards).
snapshot() {
  {
    (cd "$WINEPREFIX/drive_c" && find . -mindepth 1 -not -path '*/Temp/*' -not -path '*/Temp')
    cat "$WINEPREFIX"/system.reg "$WINEPREFIX"/user.reg | awk '
      /^\[/ { key = $0; sub(/\] [0-9]+$/, "]", key); print key; next }
      /^(#|;;|$)/ || /^"(PendingFileRenameOperations|DriverDateData)"=/ { next }
      { print key " " $0 }' |
      grep -v -e '^\[System\\\\CurrentControlSet\\\\\(Enum\|Control\\\\Class\|Control\\\\Video\)' \
        -e '^\[Hardware\\\\' -e '^\[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\NetworkCards'
  } | LC_ALL=C sort
}

key_value() {  # HIVE\KEY NAME: the value's text, empty when missing
  "$wine" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$2 *REG_[A-Z_]* *//p" | sed 's/\\"/"/g'
}

"$wine" wineboot -i >/dev/null 2>&1
settle

check_mode() {  # TITLE HIVE START_MENU INSTALLER_ARGUMENT...
  local title=$1 hive=$2 start_menu=$3
  shift 3
  echo "--- $title"
  local key="$hive\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\afcdesk"
  snapshot >"$work/before"

  "$wine" "$setup" "$@" || fail "$title: the installer failed"
  settle
  for name in DisplayName DisplayVersion DisplayIcon Publisher UninstallString \
    QuietUninstallString; do
    [ -n "$(key_value "$key" "$name")" ] || fail "$title: the uninstall key lacks $name"
  done
  [ "$(key_value "$key" DisplayVersion)" = "$version" ] || fail "$title: DisplayVersion"
  local location relative_folder folder
  location=$(key_value "$key" InstallLocation)
  [[ $location == [Cc]:\\* ]] || fail "$title: InstallLocation: $location"
  relative_folder="./$(tr '\\' / <<<"${location:3}")"
  folder="$WINEPREFIX/drive_c/${relative_folder#./}"
  for file in afcdesk.exe uninstall.exe \
    "common/Apple/Mobile Device Support/iTunesMobileDevice.dll" \
    "common/Apple/Apple Application Support/CoreFoundation.dll"; do
    [ -f "$folder/$file" ] || fail "$title: $file not installed in $folder"
  done
  [ -n "$(find "$folder/demo-rack" -name identity.txt)" ] || fail "$title: no demo devices"
  local menu="$WINEPREFIX/drive_c/$start_menu/afcdesk"
  [ -f "$menu/afcdesk.lnk" ] || fail "$title: no Start menu entry in $menu"
  [ -f "$menu/afcdesk（演示设备）.lnk" ] || fail "$title: no demo Start menu entry in $menu"
  # Everything new lies in the install folder (and the user's programs folder
  # above it, where there was none), the Start menu or the uninstall key.
  snapshot >"$work/installed"
  local unexpected
  unexpected=$(LC_ALL=C comm -13 "$work/before" "$work/installed" |
    grep -v -F -e "$relative_folder" -e "./$start_menu/afcdesk" \
      -e '[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\afcdesk]' |
    grep -v -x -F "$(dirname "$relative_folder")" || true)
  [ -z "$unexpected" ] || fail "$title: the installer wrote elsewhere too:
$unexpected"

  # The demo entry starts the installed program, which shows the demo devices.
  xvfb-run -a -s "-screen 0 1400x800x24" bash -c '
    "$0" start /unix "$1"
    "$0" "$2" "演示 iPhone 已经连接!" "Demo iPad 已经连接!"' \
    "$wine" "$menu/afcdesk（演示设备）.lnk" "$probe" >"$work/log" ||
    fail "$title: the demo devices did not show; the log:
$(cat "$work/log")"
  settle

  # As Apps & features runs it: "PROGRAM" ARGUMENT...
  local uninstall program arguments
  uninstall=$(key_value "$key" QuietUninstallString)
  [[ $uninstall =~ ^\"([^\"]+)\"\ (.*\ /S)$ ]] || fail "$title: QuietUninstallString: $uninstall"
  program=${BASH_REMATCH[1]}
  read -r -a arguments <<<"${BASH_REMATCH[2]}"
  "$wine" "$program" "${arguments[@]}" || fail "$title: the uninstaller failed"
  settle
  [ ! -e "$folder" ] || fail "$title: $folder is left: $(find "$folder")"
  [ ! -e "$menu" ] || fail "$title: the Start menu entries are left"
  [ -z "$(key_value "$key" DisplayName)" ] || fail "$title: the uninstall key is left"
  snapshot >"$work/after"
  diff "$work/before" "$work/after" >"$work/diff" ||
    fail "$title: the uninstaller left the prefix changed:
$(cat "$work/diff")"
  echo "ok: $title"
}

check_mode "for every user" HKLM "ProgramData/Microsoft/Windows/Start Menu/Programs" /S
wine_user=$(ls "$WINEPREFIX/drive_c/users" | grep -v -x Public | head -n 1)
check_mode "for this user" HKCU "users/$wine_user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs" \
  /S /CurrentUser
echo "ok: $(basename "$setup")"
