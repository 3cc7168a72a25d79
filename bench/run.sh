#!/bin/sh
# Runs every benchmark program and prints one table: case, our time, the
# reference measured in the same run, and the ratio.
set -e
build="${1:-build}"
out=$(mktemp -d)
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] || continue
  QT_QPA_PLATFORM=offscreen "$b" --benchmark_format=json --benchmark_min_time=0.2 > "$out/$(basename "$b").json"
done
python3 "$(dirname "$0")/table.py" "$out"/*.json
rm -rf "$out"
