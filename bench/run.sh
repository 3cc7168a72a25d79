#!/bin/sh
# Runs every benchmark program and prints one table: per case our median,
# the median of each reference measured in the same run, the spreads and the
# ratio of the medians.
#
# Every program runs each case BENCH_REPS times with the runs of all its
# cases in random order, so ours and its references see the same machine;
# each run lasts at least BENCH_MIN_TIME seconds. Each program checks that
# ours and its floors produce the same pixels before anything is timed and
# exits with an error when they do not; then this script fails too.
#
#   bench/run.sh [BUILD_DIR] [REGEX]    REGEX picks cases (Google Benchmark's filter)
set -e
build="${1:-build}"
filter="${2:-.}"
reps="${BENCH_REPS:-9}"
min_time="${BENCH_MIN_TIME:-0.03}"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
found=0
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] || continue
  found=1
  name=$(basename "$b")
  QT_QPA_PLATFORM=offscreen "$b" --benchmark_list_tests=true --benchmark_filter="$filter" > "$out/$name.list" 2>/dev/null
  [ -s "$out/$name.list" ] || continue
  echo "running $name ($(wc -l < "$out/$name.list") cases x $reps)" >&2
  if ! QT_QPA_PLATFORM=offscreen "$b" --benchmark_format=json --benchmark_filter="$filter" \
      --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
      --benchmark_min_time="$min_time" > "$out/$name.json"; then
    echo "bench: $name FAILED" >&2
    exit 1
  fi
done
if [ "$found" = 0 ]; then
  echo "bench: no benchmark programs in $build/bench" >&2
  exit 1
fi
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores (other work on the machine shows in the spreads)"
python3 "$(dirname "$0")/table.py" "$out"/*.json
