#!/usr/bin/env bash
# The Windows zip as a user unpacks it: the program, the command line, the demo launcher, both
# simulator DLLs where CommonProgramFiles expects them and the demo devices;
# every program file stripped of its debug sections.
# usage: windows_zip_test.sh ZIP
set -euo pipefail
zip=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

(cd "$work" && cmake -E tar xf "$zip")
top=$(find "$work" -mindepth 1 -maxdepth 1 -type d)
[ "$(wc -l <<<"$top")" = 1 ] || fail "the zip should hold one folder: $top"
for file in afcdesk.exe afcdesk-cli.exe afcdesk-demo.cmd \
  "common/Apple/Mobile Device Support/iTunesMobileDevice.dll" \
  "common/Apple/Apple Application Support/CoreFoundation.dll"; do
  [ -f "$top/$file" ] || fail "missing $file"
done
[ -n "$(find "$top/demo-rack" -name identity.txt)" ] || fail "no demo devices"

while IFS= read -r -d '' binary; do
  sections=$(x86_64-w64-mingw32-objdump -h "$binary")
  ! grep -q ' \.debug' <<<"$sections" || fail "${binary#"$top"/} keeps debug sections"
done < <(find "$top" \( -name '*.exe' -o -name '*.dll' \) -print0)
echo "ok: $(basename "$zip")"
