#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the tools need, then cuts the
# embedded typefaces. Idempotent: a second run installs nothing and finishes in seconds.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

packages=(
  g++ make cmake pkg-config ccache ninja-build
  juce-modules-source
  libasound2-dev libfreetype-dev libx11-dev libxext-dev libxrandr-dev libxinerama-dev
  libxcursor-dev libpng-dev libjpeg-dev zlib1g-dev libfftw3-dev libflac-dev
  libgtest-dev libbenchmark-dev
  python3 python3-fonttools python3-brotli
  xvfb imagemagick x11-utils
  parallel valgrind
  libspeexdsp-dev
)

"$here/apt-install.sh" "${packages[@]}"

# npm cuts the fonts; machines that ship their own Node.js keep it.
if ! command -v npm >/dev/null 2>&1; then
  "$here/apt-install.sh" nodejs npm
fi

"$here/make-fonts.sh"
