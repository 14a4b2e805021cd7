#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the window need.
# Idempotent: installs only what is missing (apt-get as root, sudo otherwise).
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  clang libclang-rt-14-dev clang-format-14 clang-tidy
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev qt6-translations-l10n
  libimobiledevice-dev libplist-dev libusbmuxd-dev libssl-dev ifuse libimobiledevice-utils
  xvfb xauth fonts-wqy-zenhei
  g++-mingw-w64-x86-64-posix wine64 nsis
  librsvg2-bin desktop-file-utils appstream dpkg-dev file
  libturbojpeg0-dev libheif-dev libheif-examples libpng-dev
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get install -y --no-install-recommends "${missing[@]}" ||
  { $sudo apt-get update && $sudo apt-get install -y --no-install-recommends "${missing[@]}"; }
