#!/usr/bin/env bash
# Makes the Debian package from the build and checks what it holds and needs.
#   package_test.sh BUILD_DIR CPACK
set -euo pipefail
build=$1
cpack=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(find "$work" -maxdepth 1 -name '*.deb')
[ -n "$deb" ] || fail "no package"

dpkg-deb --info "$deb" >"$work/info"
for needed in libqt6widgets6 libimobiledevice6 libusbmuxd6 qt6-qpa-plugins qt6-translations-l10n \
  fonts-wqy-zenhei; do
  grep -E "^ Depends:.*\b$needed\b" "$work/info" >/dev/null || fail "Depends lacks $needed"
done
grep -E "^ Recommends:.*\busbmuxd\b" "$work/info" >/dev/null || fail "usbmuxd not recommended"

dpkg-deb --contents "$deb" >"$work/contents"
for entry in \
  '\./usr/bin/afcdesk$' \
  '\./usr/bin/afcdesk-cli$' \
  '\./usr/share/bash-completion/completions/afcdesk-cli$' \
  '/applications/io\.github\.afcdesk\.afcdesk\.desktop$' \
  '/metainfo/io\.github\.afcdesk\.afcdesk\.metainfo\.xml$' \
  '/icons/hicolor/scalable/apps/io\.github\.afcdesk\.afcdesk\.svg$' \
  '/icons/hicolor/48x48/apps/io\.github\.afcdesk\.afcdesk\.png$' \
  '/afcdesk/imobiledevice/Apple/Mobile Device Support/iTunesMobileDevice\.so$' \
  '/afcdesk/imobiledevice/Apple/Apple Application Support/CoreFoundation\.so$' \
  '/afcdesk/simulator/Apple/Mobile Device Support/iTunesMobileDevice\.so$' \
  '/afcdesk/simulator/Apple/Apple Application Support/CoreFoundation\.so$' \
  '/afcdesk/make-demo-rack\.sh$'; do
  grep -E "$entry" "$work/contents" >/dev/null || fail "the package lacks $entry"
done
echo "package test passed"
