#!/usr/bin/env bash
# Compares the sound of this working tree with that of another revision: both render the same
# fixed cases (apps/render-cases) and every output file is compared sample by sample.
#
#   tools/compare-renders.sh REV [BUILD_DIR]
#
# REV is built in a temporary worktree (its own render-cases program, so each side uses its
# own interface to the processor); this tree's program comes from BUILD_DIR (default build/).
# Prints, per case, "identical" or the largest difference in dBFS; exits 1 when any case
# differs by -120 dBFS or more.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rev="${1:?usage: tools/compare-renders.sh REV [BUILD_DIR]}"
build="${2:-$root/build}"

# Inside this tree's folder, laid out like it (sources at the top, build/ below), so that the
# compiler cache serves both builds alike. Git ignores it.
ref="$root/build-compare-ref"
if [ -e "$ref/.git" ]; then
  git -C "$ref" checkout -q --detach "$rev"
else
  git -C "$root" worktree add -q --detach "$ref" "$rev"
fi
cp "$root"/resources/*.ttf "$ref/resources/"

source "$root/tools/cmake-setup.sh"
cmake -S "$ref" -B "$ref/build" $(qv3_generator "$ref/build") -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
cmake --build "$ref/build" --target qv3-render-cases >/dev/null
cmake --build "$build" --target qv3-render-cases >/dev/null

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
"$(find "$ref/build" -name qv3-render-cases -type f -perm -u+x | head -n 1)" "$out/ref" >/dev/null
"$(find "$build" -name qv3-render-cases -type f -perm -u+x | head -n 1)" "$out/new" >/dev/null

python3 - "$out/ref" "$out/new" <<'PY'
import array, math, os, sys
ref, new = sys.argv[1], sys.argv[2]
worst = -math.inf
names = sorted(f for f in os.listdir(ref) if f.endswith(".f32"))
for name in names:
    a, b = array.array("f"), array.array("f")
    with open(os.path.join(ref, name), "rb") as f: a.frombytes(f.read())
    path = os.path.join(new, name)
    if not os.path.exists(path):
        print(f"{name[:-4]:16s} missing in the new render"); worst = math.inf; continue
    with open(path, "rb") as f: b.frombytes(f.read())
    if len(a) != len(b):
        print(f"{name[:-4]:16s} lengths differ ({len(a)} against {len(b)})"); worst = math.inf; continue
    diff, at = 0.0, -1
    for i, (x, y) in enumerate(zip(a, b)):
        d = abs(x - y)
        if d > diff: diff, at = d, i
    if diff == 0.0:
        print(f"{name[:-4]:16s} identical")
    else:
        db = 20 * math.log10(diff)
        worst = max(worst, db)
        print(f"{name[:-4]:16s} largest difference {db:.1f} dBFS at sample {at // 2} (channel {at % 2})")
sys.exit(1 if worst >= -120 else 0)
PY
