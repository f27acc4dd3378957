#!/usr/bin/env bash
# Runs the fast test programs whole, one process each, in their own order and
# shuffled: ctest runs one test per process, so a test that leaves something
# behind for the next one (a thread's role, a process-wide setting) passes
# there and fails here. scripts/test-orders.sh <build dir> [seed]; the seed
# (random by default) is printed, to run the same order again.
set -euo pipefail
dir=$1
seed=${2:-$((RANDOM % 10000 + 1))}
echo "shuffle seed $seed"
# Left out: the host program's tests (each runs the program in a process of
# its own), the window tests (one at a time, under ctest), the failing
# allocations of the window's paths (each trial in a process of its own;
# minutes) and the factory bank's renders of every program (a minute and
# more).
slow='FactoryBank/FactoryLevels.*:FactoryRender/FactoryRenderSlice.*:Paths/WindowAllocation.*'
# The two orders of a program run side by side (each process is one thread
# of tests at a time, and a machine has two cores at least).
for area in model presets resources vstgui platform engine_base engine audiounit editor allocation; do
  "$dir/tests/${area}_tests" --gtest_brief=1 --gtest_filter="-$slow" &
  whole=$!
  "$dir/tests/${area}_tests" --gtest_brief=1 --gtest_filter="-$slow" --gtest_shuffle --gtest_random_seed="$seed"
  wait "$whole"
done
