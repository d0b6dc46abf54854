#!/usr/bin/env bash
# tools/apt-install.sh waits for a package manager that holds a lock, for a bounded time, and
# says what it waits for. The script is pointed at lock files and an apt-get of this test's own,
# so nothing on the machine is locked or installed.
#   tests/tools/apt-install-waits.sh PATH/TO/apt-install.sh
# Exits 77 (skipped) when not root: the script would go through sudo.
set -euo pipefail
script="${1:?usage: apt-install-waits.sh PATH/TO/apt-install.sh}"
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root"; exit 77; }

dir=$(mktemp -d)
holders=()
cleanup() {
  for pid in "${holders[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

lock="$dir/lock"
touch "$lock"
# Records each call and whether the lock was held at that moment (apt would have failed).
# With $dir/refuse-once present, the first call fails the way apt fails on a lock taken
# after the script looked.
cat > "$dir/apt-get" <<EOF
#!/usr/bin/env bash
if flock -n "$lock" true; then state=free; else state=held; fi
echo "\$state \$*" >> "$dir/calls"
if [ -e "$dir/refuse-once" ]; then
  rm "$dir/refuse-once"
  echo "E: Could not get lock $lock. It is held by process 1 (apt-get)" >&2
  exit 100
fi
EOF
chmod +x "$dir/apt-get"

run() {
  QV3_APT_LOCKS="$dir/unused $lock" QV3_APT_GET="$dir/apt-get" QV3_APT_LOCK_WAIT="$1" \
    "$script" qv3-test-package-that-is-not-installed > "$dir/out" 2>&1
}

hold() { # seconds
  flock -o "$lock" sleep "$1" &
  holders+=($!)
  for _ in $(seq 50); do flock -n "$lock" true || return 0; sleep 0.1; done
  fail "the test could not take its lock"
}

# 1. A lock held for 3 s: the script says what it waits for and by whom, then runs update
#    and install only once the lock is free.
rm -f "$dir/calls"
hold 3
begin=$SECONDS
run 60 || { cat "$dir/out"; fail "the script failed while waiting for a lock that was released"; }
(( SECONDS - begin >= 2 )) || fail "the script did not wait for the lock"
grep -q "Waiting for the package manager's lock $lock, held by process [0-9]* (flock)" "$dir/out" ||
  { cat "$dir/out"; fail "no line saying which lock is held and by what"; }
[ "$(grep -c . "$dir/calls")" -eq 2 ] || { cat "$dir/calls"; fail "expected update and install"; }
grep -q "^free .* update -qq$" "$dir/calls" && grep -q "^free .* install -y -qq --no-install-recommends qv3-test-package-that-is-not-installed$" "$dir/calls" ||
  { cat "$dir/calls"; fail "apt-get ran while the lock was held, or with other arguments"; }

# 2. A lock that stays held: the wait ends after its bound with a reason, and apt-get never runs.
rm -f "$dir/calls"
hold 30
begin=$SECONDS
if run 2; then fail "the script succeeded although the lock stayed held"; fi
(( SECONDS - begin < 15 )) || fail "the wait was not bounded"
grep -q "still held by process [0-9]* (flock) after 2 s" "$dir/out" || { cat "$dir/out"; fail "no reason given"; }
[ ! -e "$dir/calls" ] || { cat "$dir/calls"; fail "apt-get ran while the lock was held"; }
kill "${holders[-1]}"
wait "${holders[-1]}" 2>/dev/null || true

# 3. A lock taken between the look and apt-get's own attempt: apt-get is run again.
rm -f "$dir/calls"
touch "$dir/refuse-once"
run 20 || { cat "$dir/out"; fail "the script gave up after one refused attempt"; }
[ "$(grep -c " update -qq$" "$dir/calls")" -eq 2 ] || { cat "$dir/calls"; fail "update was not run again"; }
grep -q "Waiting for the package manager's lock: E: Could not get lock" "$dir/out" || { cat "$dir/out"; fail "the retry was silent"; }

echo "apt-install.sh waits for the lock, within its bound"
