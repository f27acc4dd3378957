#!/usr/bin/env bash
# Installs every system package the project needs (Debian).
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev ccache
          libgtest-dev libbenchmark-dev libflac-dev libsndfile1-dev libcairo2-dev libplist-dev nlohmann-json3-dev
          libfreetype-dev fonts-urw-base35 libx11-dev libxtst-dev xvfb xauth portaudio19-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
