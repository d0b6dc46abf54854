#!/usr/bin/env bash
# Installs what is missing, builds in Release, installs the plug-in and the qv3 command for
# this user, then runs 'qv3 demo': generated noisy speech, learned and cleaned, written as
# before/after WAVs and a spectrogram into ./out/demo.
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

bin="$HOME/.local/bin"
mkdir -p "$bin"
install -m 755 "$root/build/apps/qv3" "$bin/qv3"
echo "Installed command: $bin/qv3"
case ":$PATH:" in
  *":$bin:"*) ;;
  *) echo "  ($bin is not on your PATH; add it to run 'qv3' by name)" ;;
esac

echo
cd "$root"
"$bin/qv3" demo --out out/demo
