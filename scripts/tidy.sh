#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over the project's own C++ sources, with the
# compile commands of a configured build. Usage: scripts/tidy.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${AFCDESK_BUILD_DIR:-$root/build}/main}
cd "$root"
git ls-files -z '*.cpp' ':!:*Win.cpp' |
  xargs -0 -P"$(nproc)" -n8 clang-tidy -p "$build" --quiet 2>/dev/null
