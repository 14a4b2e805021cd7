#!/usr/bin/env bash
# Builds afcdesk.exe and the simulator DLLs with MinGW-w64 and packs them with a
# demo rack into build/package-windows/afcdesk-<version>-windows-x64.zip, and
# the same files into the installer afcdesk-<version>-setup.exe beside it
# (packaging/windows/afcdesk.nsi). The zip holds:
#   afcdesk.exe                 the program (static C++ runtime: Windows' own DLLs only)
#   afcdesk-demo.cmd            starts it on the demo devices and presses 连接设备
#   common/Apple/...            the simulator DLLs, laid out for CommonProgramFiles
#   demo-rack/                  two demo devices made of folders
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${AFCDESK_BUILD_DIR:-$root/build}
out=$build/package-windows
cd "$root"

"$root/scripts/install-deps.sh"
cmake --preset mingw -B "$build/mingw"
# Read whole before searching: grep -q stops at its match, and under pipefail
# the SIGPIPE that then ends cmake would fail the run.
targets=$(cmake --build "$build/mingw" --target help)
if ! grep -q '^simulator_libraries:' <<<"$targets"; then
  echo "package-windows: this build makes no simulator DLLs for Windows" >&2
  exit 1
fi
cmake --build "$build/mingw" -j"$(nproc)" --target afcdesk simulator_libraries

version=$(sed -n 's/^project(afcdesk VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=afcdesk-$version-windows-x64
stage=$out/$name
setup=afcdesk-$version-setup.exe
rm -rf "$stage" "$out/$name.zip" "$out/$setup"
mkdir -p "$stage"
x86_64-w64-mingw32-strip -o "$stage/afcdesk.exe" "$build/mingw/ui/win32/afcdesk.exe"
# Only the DLLs: the build's import libraries and the like stay behind.
mkdir -p "$stage/common"
(cd "$build/mingw/common/simulator" && find . -name '*.dll' -exec cp --parents {} "$stage/common/" \;)
# Stripped as the program is: their debug sections are most of their size.
find "$stage/common" -name '*.dll' -exec x86_64-w64-mingw32-strip {} +
# Windows unpacks no links: the rack's links become copies, those that lead nowhere go.
rack=$(mktemp -d)
trap 'rm -rf "$rack"' EXIT
"$root/backends/simulator/make-demo-rack.sh" "$rack/demo-rack" >/dev/null
find "$rack/demo-rack" -xtype l -delete
cp -rL "$rack/demo-rack" "$stage/demo-rack"
printf '%s\r\n' '@echo off' \
  'rem The demo devices: the simulator beside this file, its rack, the connect button pressed.' \
  'start "" "%~dp0afcdesk.exe" --demo --connect' >"$stage/afcdesk-demo.cmd"
# Names as UTF-8, marked so, that Windows unpacks the Chinese ones as they are.
(cd "$out" && LC_ALL=C.UTF-8 cmake -E tar cf "$name.zip" --format=zip "$name")
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage" \
  -DICON="$root/ui/win32/afcdesk.ico" -DOUTFILE="$out/$setup" "$root/packaging/windows/afcdesk.nsi"
echo "$out/$setup"
echo "$out/$name.zip"
