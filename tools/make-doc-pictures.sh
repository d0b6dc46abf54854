#!/usr/bin/env bash
# Renders the editor pictures under docs/ with the headless picture tool.
# Usage: tools/make-doc-pictures.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
picture="${1:-$root/build}/apps/qv3-picture"
[ -x "$picture" ] || { echo "$picture is missing: run tools/build.sh" >&2; exit 1; }

# The tool paints headless. The framework falls back to display :0 when DISPLAY is empty, so
# point it at a display that cannot exist rather than at whatever server happens to run.
export DISPLAY=:65000
common=(--param eq2En=1 --param eq2Gain=4 --param eq4En=1 --param nrEnabled=1 --param resoEnabled=1)
cd "$root/docs"
"$picture" --out editor.png "${common[@]}"
"$picture" --out editor-learning.png --learning 0.6 "${common[@]}"
"$picture" --out editor-ready.png --ready --completed-ms 300 "${common[@]}"
"$picture" --out editor-delta.png --ready --delta "${common[@]}"
"$picture" --out editor-band.png --band 2 --param eq1En=1 --param eq4Type=1 --param eq4Gain=-4 "${common[@]}"
"$picture" --out editor-dimmed.png --dimmed "${common[@]}"
"$picture" --out editor-guard.png --ready --param artifactGuard=1 "${common[@]}"
"$picture" --out editor-switches.png --param noiseTracking=1 --param humRemoval=1 --param resoTracking=1 "${common[@]}"
