#!/usr/bin/env bash
# Builds the unit tests under the sanitizers and runs them; any report fails the run.
#   tools/sanitize.sh [asan|tsan|all]     (default: all)
# asan: the whole qv3_tests suite built with -fsanitize=address,undefined (build-asan).
# tsan: the concurrency stress tests built with -fsanitize=thread (build-tsan), run for
#       QV3_STRESS_SECONDS seconds each (default 20).
# Only qv3_tests is built: no plug-in formats, no benchmarks, no tools.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
which="${1:-all}"
jobs="$(nproc)"

launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root/..}"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

configure_and_build() {
  local dir="$1" sanitizers="$2"
  # Debug keeps JUCE's and our assertions; -O1 keeps the signal-processing tests quick
  # enough under instrumentation.
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
    -DQV3_SANITIZE="$sanitizers" -DQV3_BUILD_PLUGIN_FORMATS=OFF -DQV3_BUILD_BENCHMARKS=OFF \
    "${launcher[@]}" >/dev/null
  cmake --build "$dir" --target qv3_tests --parallel "$jobs"
}

supp="$root/tools/sanitizers"

if [ "$which" = asan ] || [ "$which" = all ]; then
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer: whole unit test suite"
  configure_and_build "$root/build-asan" "address,undefined"
  export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:exitcode=66:detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=1"
  export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=66"
  (cd "$root/build-asan" && ctest --output-on-failure --timeout 1200 -j "$jobs")
fi

if [ "$which" = tsan ] || [ "$which" = all ]; then
  echo "== ThreadSanitizer: concurrency stress"
  configure_and_build "$root/build-tsan" "thread"
  export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$supp/tsan.supp"
  export QV3_STRESS_SECONDS="${QV3_STRESS_SECONDS:-20}"
  "$root/build-tsan/tests/qv3_tests" --gtest_filter='ConcurrencyStress.*'
fi
