#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh <dir> [cmake options...]
# LUMRA_WERROR=ON (CI) turns warnings into errors; LUMRA_TARGETS names the
# targets to build (default: all).
set -euo pipefail
dir=$1; shift
cmake -S "$(dirname "$0")/.." -B "$dir" -G Ninja -DLUMRA_WERROR="${LUMRA_WERROR:-OFF}" "$@" >/dev/null
targets=()
for t in ${LUMRA_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$dir" "${targets[@]}"
