#!/usr/bin/env bash
# Counts the instructions the processor's block path executes per second of audio, under
# callgrind (Debian's valgrind): a figure that the load of a shared machine does not move.
#
#   tools/count-instructions.sh [BUILD_DIR] [STAGES] [SECONDS] [CHANNELS]
#
# STAGES is "noise" (noise reduction alone, the default), "all", "all+guard", "all+hum" or
# "all+resotracking", each optionally with "+tracking" (noise tracking on); SECONDS of the demo
# material (default 10) at 48 kHz in 512-sample blocks; CHANNELS 1 (default) or 2. Only the
# block path is counted: setup and the learning pass before it are left out.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
stages="${2:-noise}"
seconds="${3:-10}"
channels="${4:-1}"

command -v valgrind >/dev/null || { echo "count-instructions: valgrind is not installed (apt-get install valgrind)" >&2; exit 1; }
cmake --build "$build" --target qv3_block_path_instructions >/dev/null
program="$(find "$build" -name qv3_block_path_instructions -type f -perm -u+x | head -n 1)"

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.out" --toggle-collect='*runBlockPath*' \
  "$program" "$stages" "$seconds" "$channels" >"$out/stdout" 2>"$out/stderr" || { cat "$out/stderr" >&2; exit 1; }

instructions="$(sed -n 's/^summary: *//p' "$out/callgrind.out")"
[ -n "$instructions" ] || { echo "count-instructions: no summary in the callgrind output" >&2; exit 1; }
awk -v i="$instructions" -v s="$seconds" -v c="$channels" -v st="$stages" 'BEGIN {
  printf "%s: %d instructions for %g s of %d-channel audio: %.1f million per second of audio (%.1f million per channel-second)\n",
         st, i, s, c, i / s / 1e6, i / s / c / 1e6 }'
