#!/usr/bin/env bash
# Installs what is missing, builds in Release and installs the plug-in for this user.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/install-deps.sh"
"$root/tools/build.sh" "$root/build"

vst3_src="$root/build/QV3_artefacts/Release/VST3/QV-3.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/QV-3.vst3"
cp -R "$vst3_src" "$HOME/.vst3/"
echo "Installed VST3: $HOME/.vst3/QV-3.vst3"
echo "Standalone app: $root/build/QV3_artefacts/Release/Standalone/QV-3"
