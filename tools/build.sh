#!/usr/bin/env bash
# Configures and builds the project in Release. Usage: tools/build.sh [BUILD_DIR] [cmake args...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
shift || true

source "$root/tools/cmake-setup.sh"

cmake -S "$root" -B "$build" $(qv3_generator "$build") -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
