#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time
# (FUZZ_SECONDS, default 60). Fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
targets=(fuzz_midi_file fuzz_restore_state fuzz_state_repair fuzz_program_file)
LUMRA_TARGETS="${targets[*]}" scripts/build.sh build-fuzz -DLUMRA_FUZZ=ON -DLUMRA_BENCH=OFF -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
for target in "${targets[@]}"; do
  corpus=build-fuzz/corpus-$target
  mkdir -p "$corpus"
  extra=()
  if [ "$target" = fuzz_midi_file ]; then extra=(-dict=fuzz/midi_file.dict); fi
  # The committed seeds (the known hostile inputs) run every time; new
  # finds go to the first directory, the build's own corpus.
  dirs=("$corpus")
  seeds=fuzz/corpus/${target#fuzz_}
  if [ -d "$seeds" ]; then dirs+=("$seeds"); fi
  echo "fuzzing $target for ${seconds}s"
  log=build-fuzz/$target.log
  if ! "build-fuzz/fuzz/$target" "${extra[@]}" -max_total_time="$seconds" -print_final_stats=1 \
       -artifact_prefix=build-fuzz/ "${dirs[@]}" >"$log" 2>&1; then
    tail -n 60 "$log"
    exit 1
  fi
  grep -E 'stat::number_of_executed_units|Done' "$log" || true
done
