#!/usr/bin/env bash
# Runs a program under its own Xvfb server on a free display number and cleans up after it.
# Usage: run-under-xvfb.sh PROGRAM [ARGS...]
set -euo pipefail

for tool in Xvfb import; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run tools/install-deps.sh" >&2; exit 1; }
done

work="$(mktemp -d)"
xvfb_pid=""
program_pid=""
cleanup() {
  if [ -n "$program_pid" ]; then
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# A test timeout sends TERM: leave through the EXIT trap so the server goes too.
trap 'exit 143' TERM INT

# A display number far from :0: programs without DISPLAY (the other tests, run in parallel)
# fall back to :0 and must not find this short-lived server there. -noreset keeps the server
# from forgetting its atoms whenever its last client disconnects.
display=""
for n in $(shuf -i 140-899 -n 40); do
  [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp -noreset 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    [ -S "/tmp/.X11-unix/X$n" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$xvfb_pid" 2>/dev/null && [ -S "/tmp/.X11-unix/X$n" ]; then
    display=":$n"
    break
  fi
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
done
[ -n "$display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }

export DISPLAY="$display"
echo "Xvfb on $DISPLAY"

# In the background, so that a TERM is handled at once rather than after the program ends.
"$@" &
program_pid=$!
wait "$program_pid"
