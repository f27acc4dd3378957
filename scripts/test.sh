#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stage.sh
stage "set-up" scripts/setup.sh
stage "build (Release)" scripts/build.sh build
stage "tests" scripts/with-display.sh ctest --test-dir build --output-on-failure -j "$(nproc)"
stage "test programs whole and shuffled" scripts/with-display.sh scripts/test-orders.sh build
