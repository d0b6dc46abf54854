#!/usr/bin/env bash
# Installs the given Debian packages that are not installed yet (with sudo when not root).
# Prints nothing and touches nothing when every one is present.
#   tools/apt-install.sh PACKAGE...
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  # --no-install-recommends keeps the JUCE source package from pulling in a desktop.
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
