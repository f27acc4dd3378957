#!/usr/bin/env bash
# Sets up the machine, builds, and runs the host program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build -DLUMRA_BENCH=OFF
build/host/lumra_host "$@"
