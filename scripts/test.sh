#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds everything with
# tests and runs them; then builds and runs the tests once under
# AddressSanitizer with UndefinedBehaviorSanitizer (the Qt window's too, on the
# offscreen platform) and the non-Qt tests under ThreadSanitizer; runs every
# fuzz target for a short while; builds the program and the simulator DLLs for
# Windows and runs the device layer's, the simulator's and the Win32 window's
# tests under Wine; packs the Windows zip and checks what it holds, and runs
# the installer under Wine. Any failure or sanitizer report fails the run.
# The builds are the presets of CMakePresets.json.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${AFCDESK_BUILD_DIR:-$root/build}
jobs=$(nproc)
cd "$root"

"$root/scripts/install-deps.sh"

echo "=== format"
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run --Werror

configure_and_test() {
  local preset=$1
  cmake --preset "$preset" -B "$build/$preset"
  cmake --build "$build/$preset" -j"$jobs"
  ctest --test-dir "$build/$preset" --output-on-failure -j"$jobs"
}

export QT_QPA_PLATFORM=offscreen
echo "=== build and test"
configure_and_test main

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
echo "=== AddressSanitizer + UndefinedBehaviorSanitizer"
configure_and_test asan
echo "=== ThreadSanitizer"
configure_and_test tsan
echo "=== fuzz targets, 30 s each"
"$root/scripts/fuzz.sh" --seconds 30
echo "=== Windows build (MinGW): the device layer, the simulator DLLs, the command line and the Win32 window, their tests under Wine"
export WINEDEBUG=-all
# Wine's menu builder would write into this machine's own menus.
export WINEDLLOVERRIDES=winemenubuilder.exe=d
cmake --preset mingw -B "$build/mingw"
cmake --build "$build/mingw" -j"$jobs" --target platform_tests device_tests simulator_tests afcdesk \
  afcdesk-cli win32_window_tests
# A fresh prefix of this run's own: the tests write the machine's registry.
export WINEPREFIX="$build/mingw/wineprefix"
rm -rf "$WINEPREFIX"
/usr/lib/wine/wine64 wineboot -i
for suite in platform/platform_tests device/device_tests backends/simulator/simulator_tests; do
  /usr/lib/wine/wine64 "$build/mingw/tests/$suite.exe" --gtest_brief=1
done
"$root/tests/cli/cli_wine_test.sh" "$build/mingw" "$root/backends/simulator/make-demo-rack.sh"
/usr/lib/wine/wineserver -k || true
# The window on a virtual display; its screenshot stays in $build/mingw/artifacts.
"$root/scripts/run-in-wine.sh" "$build/mingw/tests/ui/win32/win32_window_tests.exe" --gtest_brief=1
# And its layout once more on a screen of 144 pixels per inch, large enough for it.
AFCDESK_WINE_DPI=144 AFCDESK_WINE_DESKTOP=1920x1080 "$root/scripts/run-in-wine.sh" \
  "$build/mingw/tests/ui/win32/win32_window_tests.exe" --gtest_brief=1 --gtest_filter='*AsDesigned'
# On small screens at 100, 125 and 150 %: within the work area.
for desktop in 1366x768 1600x900; do
  for dpi in 96 120 144; do
    AFCDESK_WINE_DPI=$dpi AFCDESK_WINE_DESKTOP=$desktop "$root/scripts/run-in-wine.sh" \
      "$build/mingw/tests/ui/win32/win32_window_tests.exe" --gtest_brief=1 \
      --gtest_filter='*WithinTheWorkArea'
  done
done
echo "=== Windows zip and installer: packed from this build; the zip's program files stripped, the installer run under Wine"
packages=$("$root/scripts/package-windows.sh")
"$root/tests/packaging/windows_zip_test.sh" "$(tail -n 1 <<<"$packages")"
cmake --build "$build/mingw" -j"$jobs" --target window_log_probe
"$root/tests/packaging/windows_installer_test.sh" "$(tail -n 2 <<<"$packages" | head -n 1)" \
  "$build/mingw/tests/packaging/window_log_probe.exe"
echo "=== all tests passed"
