#!/usr/bin/env bash
# One hour of generated stereo audio through the processor, offline (see apps/soak/SoakMain.cpp).
#   tools/soak.sh [SECONDS] [SEED]      (defaults: 3600, 1)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/build.sh" "$root/build" >/dev/null
exec "$root/build/apps/qv3_soak" --seconds "${1:-3600}" --seed "${2:-1}"
