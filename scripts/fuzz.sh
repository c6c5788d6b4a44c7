#!/usr/bin/env bash
# Builds the fuzz target with clang and runs it briefly: scripts/fuzz.sh [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
dir="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DOMBRIX_FUZZ=ON -DOMBRIX_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" --target command_line_fuzz
corpus="$dir/corpus"
mkdir -p "$corpus"
printf '/m/in put.wav\0/m/out.ac3' >"$corpus/seed-blanks"
printf '/q/"a"\\\0/trailing\\' >"$corpus/seed-quotes"
"$dir/tests/fuzz/command_line_fuzz" -max_total_time="$seconds" -print_final_stats=1 "$corpus" 2>&1 | tail -n 12
