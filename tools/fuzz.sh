#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer, every
# report fatal) and runs each for a number of seconds: the audio-file readers (audio) and the
# saved-state restore (state). tools/test.sh runs a short round; run it longer by hand.
#   tools/fuzz.sh [SECONDS_PER_TARGET=600] [TARGET...]      (TARGET: audio, state; default both)
# Seeds: small files of every format, bit depth and channel count qv3 reads (generated), the
# saved states in tests/data, and the regression corpus tests/data/fuzz-regressions/TARGET,
# which holds every input that once failed. The corpus grows in build-fuzz/TARGET-corpus; an
# input that fails lands in build-fuzz/TARGET-crashes and the script exits non-zero. Once the
# fault is mended, copy the input into the regression corpus: the unit tests replay it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-600}"
shift || true
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(audio state)
build="$root/build-fuzz"

"$root/tools/apt-install.sh" clang-14 libclang-rt-14-dev

source "$root/tools/cmake-setup.sh"
cmake -S "$root" -B "$build" $(qv3_generator "$build") -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DQV3_FUZZ=ON -DQV3_BUILD_TESTS=OFF -DQV3_BUILD_BENCHMARKS=OFF -DQV3_BUILD_PLUGIN_FORMATS=OFF \
  "${launcher[@]}" >/dev/null
binaries=()
for t in "${targets[@]}"; do binaries+=("qv3_fuzz_$t"); done
[[ " ${targets[*]} " == *" audio "* ]] && binaries+=(qv3_fuzz_audio_seeds)
cmake --build "$build" --target "${binaries[@]}" --parallel "$(nproc)"

failed=0
for t in "${targets[@]}"; do
  corpus="$build/$t-corpus"
  crashes="$build/$t-crashes"
  seeds="$build/$t-seeds"
  regressions="$root/tests/data/fuzz-regressions/$t"
  rm -rf "$seeds"
  mkdir -p "$corpus" "$crashes" "$seeds" "$regressions"
  case "$t" in
    audio)
      "$build/tests/fuzz/qv3_fuzz_audio_seeds" "$seeds"
      max_len=65536 timeout=10 ;;
    state)
      cp "$root"/tests/data/state-seeds/* "$root/tests/data/state-v1.0.0.bin" "$seeds/"
      # Each input runs audio through a whole processor: slower, and slower still on a busy machine.
      max_len=32768 timeout=30 ;;
    *) echo "unknown fuzz target '$t' (audio, state)" >&2; exit 2 ;;
  esac

  echo "== fuzzing $t for $seconds s"
  # Seed folders are read, never written; new inputs go to the working corpus.
  if ! "$build/tests/fuzz/qv3_fuzz_$t" "$corpus" "$seeds" "$regressions" \
      -max_total_time="$seconds" -max_len="$max_len" -timeout="$timeout" -rss_limit_mb=2048 \
      -artifact_prefix="$crashes/" -print_final_stats=1 2>"$build/$t-fuzz.log"; then
    failed=1
    tail -n 60 "$build/$t-fuzz.log" >&2
    echo "fuzzing $t failed: the input is in $crashes" >&2
  fi
  # The closing lines: executions, coverage and corpus size.
  grep -E '^(Done|#[0-9]+ *DONE)|stat::number_of_executed_units|stat::peak_rss_mb|stat::new_units_added' "$build/$t-fuzz.log" || true
done
exit "$failed"
