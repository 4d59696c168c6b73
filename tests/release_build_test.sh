#!/usr/bin/env bash
# Builds every program and benchmark as scripts/run and scripts/bench do (an
# optimised build, where the compiler warns about other things than in the
# sanitized test build), so that the README's commands keep working.
set -euo pipefail
source_dir=$1
build_dir=$2
cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMELO_TESTS=OFF -DMELO_BENCH=ON >/dev/null
if ! log=$(cmake --build "$build_dir" -- -j2 2>&1); then
  printf '%s\n' "$log" | grep -E -A3 'error|FAILED' | head -40
  exit 1
fi
"$build_dir/melodeck" --version
