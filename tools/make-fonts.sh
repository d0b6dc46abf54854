#!/usr/bin/env bash
# Cuts the two static "Inter 18pt" typefaces (Regular, Bold) from the variable Inter 4
# font of the npm package inter-ui, so that no font binary has to live in the repository.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/resources"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/qv3-fonts"

if [ -s "$out/Inter-Regular.ttf" ] && [ -s "$out/Inter-Bold.ttf" ]; then
  exit 0
fi

mkdir -p "$cache"
if [ ! -s "$cache/Inter-Regular.ttf" ] || [ ! -s "$cache/Inter-Bold.ttf" ]; then
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  echo "Fetching inter-ui 4.x from the npm registry"
  (cd "$work" && npm pack --silent "inter-ui@^4" >/dev/null && tar xzf inter-ui-*.tgz)
  variable="$(find "$work/package" -name 'InterVariable.woff2' | head -n 1)"
  if [ -z "$variable" ]; then
    echo "make-fonts: InterVariable.woff2 not found in inter-ui" >&2
    exit 1
  fi
  cp "$work/package/LICENSE.txt" "$cache/OFL.txt" 2>/dev/null || true
  # Debian's fontTools lives with the system interpreter, not with any other python3 on PATH.
  /usr/bin/python3 - "$variable" "$cache" <<'PY'
import sys
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

src, dst = sys.argv[1], sys.argv[2]
for weight, style in ((400, "Regular"), (700, "Bold")):
    font = TTFont(src)
    inst = instancer.instantiateVariableFont(font, {"opsz": 18, "wght": weight})
    inst.flavor = None
    names = inst["name"]
    for rec in list(names.names):
        if rec.nameID in (16, 17, 25):
            names.removeNames(nameID=rec.nameID)
    family = "Inter 18pt"
    postscript = f"Inter18pt-{style}"
    for platform, enc, lang in ((3, 1, 0x409), (1, 0, 0)):
        names.setName(family, 1, platform, enc, lang)
        names.setName(style, 2, platform, enc, lang)
        names.setName(f"{family} {style}", 4, platform, enc, lang)
        names.setName(postscript, 6, platform, enc, lang)
    inst["OS/2"].usWeightClass = weight
    inst["OS/2"].fsSelection = (inst["OS/2"].fsSelection & ~0x61) | (0x20 if weight == 700 else 0x40)
    inst["head"].macStyle = 1 if weight == 700 else 0
    inst.save(f"{dst}/Inter-{style}.ttf")
    print(f"cut Inter-{style}.ttf: family '{names.getDebugName(1)}', style '{names.getDebugName(2)}'")
PY
fi
mkdir -p "$out"
cp "$cache/Inter-Regular.ttf" "$cache/Inter-Bold.ttf" "$out/"
