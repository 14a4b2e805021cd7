#!/usr/bin/env bash
# afcdesk-cli.exe under Wine, laid out as the Windows zip has it (the
# simulator DLLs in common\, the demo devices in demo-rack\) and started with
# --demo: the device list as JSON, a listing, a file up and down again, and
# the exit statuses of bad usage and of a device that is not there.
# usage: cli_wine_test.sh MINGW-BUILD-DIR DEMO-RACK-SCRIPT   (WINEPREFIX set up by the caller)
set -euo pipefail
source "$(dirname "$0")/cli_lib.sh"
build=$1
package=$work/package
mkdir -p "$package/common"
cp "$build/cli/afcdesk-cli.exe" "$package/"
(cd "$build/common/simulator" && find . -name '*.dll' -exec cp --parents {} "$package/common/" \;)
bash "$2" "$package/demo-rack" >/dev/null
# Windows unpacks no links (as the zip's rack has none).
find "$package/demo-rack" -type l -delete
ipad_root=$package/demo-rack/plain-ipad/root
wine=${WINE:-/usr/lib/wine/wine64}
cli_program=$work/run-cli
printf '#!/bin/sh\ncd "%s" && exec "%s" afcdesk-cli.exe --demo "$@"\n' "$package" "$wine" >"$cli_program"
chmod +x "$cli_program"

expect_status 0 devices --json
json_check "devices" 'sorted(d["name"] for d in data) == ["Demo iPad", "演示 iPhone"]' <<<"$out"
expect_status 0 ls "Demo iPad:/Downloads"
# Lines end in CR LF on Windows.
[ "$(tr -d '\r' <<<"$out")" = "$(printf '会议记录.txt\n新建文件夹\n照片 说明_2024.txt')" ] ||
  fail "ls: $out"
printf 'from windows' >"$package/上传.txt"
expect_status 0 put 上传.txt "Demo iPad:/Downloads"
same_file "$package/上传.txt" "$ipad_root/Downloads/上传.txt"
mkdir "$package/down"
expect_status 0 get "Demo iPad:/Downloads/上传.txt" down
same_file "$package/上传.txt" "$package/down/上传.txt"
expect_status 1 get "Demo iPad:/Downloads/上传.txt" down
expect_status 2 frob
expect_status 2 put 上传.txt Downloads
expect_status 3 ls "No Such Phone:/"
echo PASS
