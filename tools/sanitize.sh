#!/usr/bin/env bash
# Builds the unit tests under the sanitizers and runs them; any report fails the run.
#   tools/sanitize.sh [asan|tsan|all]     (default: all)
# asan: the whole unit test suite (qv3_tests and qv3_dsp_tests) built with -fsanitize=address,undefined (build-asan).
# tsan: the concurrency tests built with -fsanitize=thread (build-tsan): the three-thread
#       stress for QV3_STRESS_SECONDS seconds (default 10) and state restores in a loop
#       while audio runs.
# Only test executables are built: no plug-in formats, no benchmarks, no tools. The tsan
# build compiles just the concurrency tests (qv3_concurrency_tests).
# Left to the ordinary Release run, because they run other executables than qv3_tests:
# the host-level VST3 tests (no plug-in format is built here), the short soak (qv3_soak),
# the editor window under Xvfb and the picture tool's end-to-end check.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
which="${1:-all}"
jobs="$(nproc)"

source "$root/tools/cmake-setup.sh"

configure_and_build() {
  local dir="$1" sanitizers="$2" target="$3"
  # RelWithDebInfo with its flags replaced: JUCE's recommended flags append -O0 to Debug
  # and -O3 to Release builds only, so this is the one configuration where our -O1 holds.
  # Assertions stay on: the top-level CMakeLists undoes NDEBUG for sanitizer builds.
  cmake -S "$root" -B "$dir" $(qv3_generator "$dir") -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-g1 -O1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-g1 -O1" \
    -DQV3_SANITIZE="$sanitizers" -DQV3_BUILD_PLUGIN_FORMATS=OFF -DQV3_BUILD_BENCHMARKS=OFF \
    "${launcher[@]}" >/dev/null
  cmake --build "$dir" --target $target --parallel "$jobs"
}

supp="$root/tools/sanitizers"

if [ "$which" = asan ] || [ "$which" = all ]; then
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer: whole unit test suite"
  configure_and_build "$root/build-asan" "address,undefined" "qv3_tests qv3_dsp_tests"
  export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:exitcode=66:detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=1"
  export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=66:suppressions=$supp/ubsan.supp"
  # Tests that run minutes of audio run a quarter of it here (at least ten seconds).
  export QV3_LONG_RUN_SCALE="${QV3_LONG_RUN_SCALE:-0.25}"
  (cd "$root/build-asan" && ctest --output-on-failure --timeout 1200 -j "$jobs")
fi

if [ "$which" = tsan ] || [ "$which" = all ]; then
  echo "== ThreadSanitizer: concurrency stress and state restores during audio"
  configure_and_build "$root/build-tsan" "thread" qv3_concurrency_tests
  export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$supp/tsan.supp"
  export QV3_STRESS_SECONDS="${QV3_STRESS_SECONDS:-10}"
  "$root/build-tsan/tests/qv3_concurrency_tests" --gtest_filter='ConcurrencyStress.*:StateConcurrency.*'
fi
