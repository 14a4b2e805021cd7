#!/usr/bin/env bash
# Installs what is missing, builds everything with tests and runs them; then
# builds and runs the non-Qt tests once under AddressSanitizer with
# UndefinedBehaviorSanitizer and once under ThreadSanitizer. Any failure or
# sanitizer report fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${AFCDESK_BUILD_DIR:-$root/build}
jobs=$(nproc)

"$root/scripts/install-deps.sh"

configure_and_test() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAFCDESK_WERROR=ON "$@"
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs"
}

export QT_QPA_PLATFORM=offscreen
echo "=== build and test"
configure_and_test "$build/main" -DAFCDESK_BUILD_BENCH=ON

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
echo "=== AddressSanitizer + UndefinedBehaviorSanitizer"
configure_and_test "$build/asan" -DAFCDESK_BUILD_UI=OFF -DAFCDESK_SANITIZE=address
echo "=== ThreadSanitizer"
configure_and_test "$build/tsan" -DAFCDESK_BUILD_UI=OFF -DAFCDESK_SANITIZE=thread
echo "=== Windows build of the device layer (MinGW), its tests under Wine"
export WINEDEBUG=-all
cmake -S "$root" -B "$build/mingw" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DAFCDESK_WERROR=ON -DAFCDESK_BUILD_UI=OFF -DAFCDESK_BUILD_SIMULATOR=OFF \
  -DAFCDESK_BUILD_IMOBILEDEVICE=OFF
cmake --build "$build/mingw" -j"$jobs" --target platform_tests device_tests
for suite in platform/platform_tests device/device_tests; do
  /usr/lib/wine/wine64 "$build/mingw/tests/$suite.exe" --gtest_brief=1
done
echo "=== all tests passed"
