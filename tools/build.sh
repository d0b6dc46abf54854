#!/usr/bin/env bash
# Configures and builds the project in Release. Usage: tools/build.sh [BUILD_DIR] [cmake args...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
shift || true

launcher=()
if command -v ccache >/dev/null 2>&1; then
  # Build folders at the same depth share compiled JUCE modules through the cache.
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root/..}"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
