#!/usr/bin/env bash
# Installs the given Debian packages that are not installed yet (with sudo when not root).
# Prints nothing and touches nothing when every one is present.
#   tools/apt-install.sh PACKAGE...
#
# Another package manager at work (a fresh cloud machine runs its unattended upgrades at first
# boot) is waited for, at most QV3_APT_LOCK_WAIT seconds (default 300), with a line that says
# which lock is held and by what. apt's own DPkg::Lock::Timeout waits only for dpkg's lock: for
# 'apt-get update' the lists lock is taken once and it fails at once, and an unattended
# download holds the lists and archives locks without dpkg's. So every lock is watched here.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

wait_limit="${QV3_APT_LOCK_WAIT:-300}"
# The tests point these at files and a program of their own.
read -r -a locks <<< "${QV3_APT_LOCKS:-/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock}"
apt_get="${QV3_APT_GET:-apt-get}"

# "PID (NAME)" of the process that holds a lock on the file, or nothing. /proc/locks names
# every process's locks (fcntl, as apt and dpkg take them, or flock) by device and inode, and
# needs no privileges to read.
lock_holder() {
  local dev ino key
  read -r dev ino < <(stat -L -c '%d %i' "$1" 2>/dev/null) || return 0
  key=$(printf '%02x:%02x:%d' $(( (dev >> 8) & 0xfff )) $(( (dev & 0xff) | ((dev >> 12) & 0xfff00) )) "$ino")
  awk -v key="$key" '$2 != "->" { for (i = 1; i <= NF; i++) if ($i == key) { print $(i - 1); exit } }' /proc/locks |
    while read -r pid; do
      echo "$pid ($(cat "/proc/$pid/comm" 2>/dev/null || echo "unknown"))"
    done
}

start=$SECONDS
remaining() { local r=$(( wait_limit - (SECONDS - start) )); echo $(( r > 0 ? r : 0 )); }

# Returns once no lock is held; fails when one is still held at the end of the wait.
wait_for_locks() {
  local lock holder said=""
  while :; do
    holder=""
    for lock in "${locks[@]}"; do
      holder=$(lock_holder "$lock")
      [ -n "$holder" ] && break
    done
    [ -z "$holder" ] && return 0
    if (( SECONDS - start >= wait_limit )); then
      echo "apt-install: $lock is still held by process $holder after ${wait_limit} s;" \
           "run this again when that package manager has finished" >&2
      return 1
    fi
    if [ "$said" != "$lock $holder" ]; then
      echo "Waiting for the package manager's lock $lock, held by process $holder" \
           "(at most $(remaining) s more)"
      said="$lock $holder"
    fi
    sleep 1
  done
}

# Runs apt-get once no lock is held, and again if another package manager took a lock in
# between (apt's "Could not get lock"), within the same bounded wait.
apt_get_waiting() {
  local errors status said=""
  errors=$(mktemp)
  while :; do
    wait_for_locks || { rm -f "$errors"; return 1; }
    status=0
    $SUDO "$apt_get" -o DPkg::Lock::Timeout="$(remaining)" "$@" 2> "$errors" || status=$?
    if [ "$status" -ne 0 ] && grep -q "Could not get lock" "$errors" && [ "$(remaining)" -gt 0 ]; then
      if [ -z "$said" ]; then
        echo "Waiting for the package manager's lock: $(grep -m1 "Could not get lock" "$errors")"
        said=1
      fi
      sleep 1
      continue
    fi
    cat "$errors" >&2
    rm -f "$errors"
    return "$status"
  done
}

missing=()
for p in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt_get_waiting update -qq
  # --no-install-recommends keeps the JUCE source package from pulling in a desktop.
  apt_get_waiting install -y -qq --no-install-recommends "${missing[@]}"
fi
