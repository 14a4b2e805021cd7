#!/usr/bin/env bash
# Plug and unplug cycles of two devices through the window core, with uploads,
# downloads, listings and apps' documents running, on the simulator library
# and on the libimobiledevice library against afcdesk-emulator; a census of
# the process every 100 cycles. Fails on growth or on a failure no planned
# unplug explains.
#
#   scripts/soak.sh [--cycles N] [--backend simulator|emulator|both] [--asan] [--jobs N]
#
# Builds afcdesk_soak under build/soak (RelWithDebInfo), or with --asan under
# build/soak-asan (AddressSanitizer and UndefinedBehaviorSanitizer; the
# resident size is not judged there, LeakSanitizer reports at exit instead).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cycles=1000
backend=both
sanitize=
jobs=2
usage() {
  echo "usage: $0 [--cycles N] [--backend simulator|emulator|both] [--asan] [--jobs N]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case $1 in
    --cycles) [ $# -ge 2 ] || usage; cycles=$2; shift 2 ;;
    --backend) [ $# -ge 2 ] || usage; backend=$2; shift 2 ;;
    --asan) sanitize=address; shift ;;
    --jobs) [ $# -ge 2 ] || usage; jobs=$2; shift 2 ;;
    *) usage ;;
  esac
done
case $backend in
  simulator | emulator) backends=("$backend") ;;
  both) backends=(simulator emulator) ;;
  *) usage ;;
esac
[[ $cycles =~ ^[1-9][0-9]*$ ]] || usage

if [ -n "$sanitize" ]; then
  build=$root/build/soak-asan
  # libusbmuxd loses a little memory when its monitor thread is cancelled.
  export LSAN_OPTIONS=suppressions=$root/backends/imobiledevice/sanitizer-suppressions.txt
else
  build=$root/build/soak
fi
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAFCDESK_WERROR=ON \
  -DAFCDESK_BUILD_UI=OFF -DAFCDESK_SANITIZE="$sanitize" "${launcher[@]}" >/dev/null
ninja -C "$build" -j"$jobs" afcdesk_soak >/dev/null

# A census every 100 cycles, or ten in a shorter run.
every=$((cycles >= 1000 ? 100 : (cycles >= 10 ? cycles / 10 : 1)))
status=0
for each in "${backends[@]}"; do
  echo "=== $each"
  "$build/tests/soak/afcdesk_soak" --backend "$each" --cycles "$cycles" --every "$every" ||
    status=1
done
exit "$status"
