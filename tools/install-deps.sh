#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the tools need, then cuts the
# embedded typefaces. Idempotent: a second run installs nothing and finishes in seconds.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
  g++ make cmake pkg-config ccache
  juce-modules-source
  libasound2-dev libfreetype-dev libx11-dev libxext-dev libxrandr-dev libxinerama-dev
  libxcursor-dev libpng-dev libjpeg-dev zlib1g-dev libfftw3-dev libflac-dev
  libgtest-dev libbenchmark-dev
  python3 python3-fonttools python3-brotli
  xvfb imagemagick x11-utils
)

missing=()
for p in "${packages[@]}"; do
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
else
  echo "All build packages are present."
fi

# npm cuts the fonts; machines that ship their own Node.js keep it.
if ! command -v npm >/dev/null 2>&1; then
  $SUDO apt-get install -y -qq --no-install-recommends nodejs npm
fi

"$here/make-fonts.sh"
