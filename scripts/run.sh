#!/usr/bin/env bash
# Sets up the machine, builds, and renders the built-in demo phrase through a
# factory program (or whatever the given host options ask for).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build -DLUMRA_BENCH=OFF
if [ $# -eq 0 ]; then
  set -- --program "Fat 'n' Fretless" --output demo.wav
fi
build/host/lumra_host "$@"
for ((i = 1; i <= $#; i++)); do
  case "${!i}" in
    -o|--output) j=$((i + 1)); echo "Audio written to $(realpath "${!j}")" ;;
  esac
done
