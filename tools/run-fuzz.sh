#!/bin/sh
# Runs every libFuzzer target of a fuzz build for a while, seeded from the
# saved corpus; prints executions and coverage of each.
set -e
build="$1"; seconds="${2:-60}"
top=$(cd "$(dirname "$0")/.." && pwd)
for t in "$build"/fuzz/fuzz_*; do
  name=$(basename "$t" | sed 's/^fuzz_//')
  mkdir -p "$build/corpus/$name" "$build/findings/$name"
  echo "== $name ($seconds s)"
  "$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$name/" "$build/corpus/$name" "$top/fuzz/corpus/$name" 2>&1 |
    grep -E '^#[0-9]+ +DONE|stat::number_of_executed_units|ERROR|SUMMARY|cov:' | tail -n 4
done
