#!/usr/bin/env bash
# Fuzzes the saved-state restore (setStateInformation, then audio, then a save and restore
# of the instance's own state) with libFuzzer for a number of minutes.
# Usage: tools/fuzz-state.sh [MINUTES=5] [extra libFuzzer options...]
# The corpus grows in build-fuzz/state-corpus; crashing inputs land in build-fuzz/state-crashes.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
minutes="${1:-5}"
shift || true
build="$root/build-fuzz"

"$root/tools/apt-install.sh" clang-14 libclang-rt-14-dev

launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root/..}"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DQV3_FUZZ=ON -DQV3_BUILD_TESTS=OFF -DQV3_BUILD_BENCHMARKS=OFF -DQV3_BUILD_PLUGIN_FORMATS=OFF \
  "${launcher[@]}" >/dev/null
cmake --build "$build" --target qv3_fuzz_state --parallel "$(nproc)"

corpus="$build/state-corpus"
crashes="$build/state-crashes"
mkdir -p "$corpus" "$crashes"
cp -n "$root/tests/data/state-v1.0.0.bin" "$corpus/" 2>/dev/null || true

# The seed directory is read, never written; new inputs go to the working corpus.
exec "$build/tests/fuzz/qv3_fuzz_state" "$corpus" "$root/tests/data/state-seeds" \
  -max_total_time=$((minutes * 60)) -max_len=32768 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$crashes/" -print_final_stats=1 "$@"
