#!/usr/bin/env bash
# Installs what is missing, builds afcdesk for /usr in Release and makes its
# Debian package; prints where the package is.
#   sudo apt-get install ./build/package/afcdesk_*.deb   installs it
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${AFCDESK_BUILD_DIR:-$root/build}/package

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DAFCDESK_BUILD_TESTS=OFF -DAFCDESK_BUILD_BENCH=OFF
cmake --build "$build" -j"$(nproc)"
(cd "$build" && cpack -G DEB)
ls "$build"/afcdesk_*.deb
