#!/usr/bin/env bash
# Installs what is missing, builds in Release and runs the whole test suite, fuzzes the audio
# readers and the state restore for a minute each (tools/fuzz.sh), then runs the unit tests
# again under the sanitizers (tools/sanitize.sh). The ordinary results come first, so a
# sanitizer failure never hides them. Each stage prints its wall time.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

stage() {
  local name="$1" start=$SECONDS
  shift
  "$@"
  echo "== stage '$name' took $((SECONDS - start)) s"
}

stage deps "$root/tools/install-deps.sh"
stage build "$root/tools/build.sh" "$root/build"
stage ctest bash -c 'cd "$1" && ctest --output-on-failure --timeout 600 -j "$(nproc)"' _ "$root/build"
stage fuzz "$root/tools/fuzz.sh" 60
stage asan "$root/tools/sanitize.sh" asan
stage tsan "$root/tools/sanitize.sh" tsan
