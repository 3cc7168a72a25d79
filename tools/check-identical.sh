#!/usr/bin/env bash
# Checks that a change leaves every picture as it was: renders every bundled
# sheet in every view type, at two window sizes and printed, with the program of this tree and with the program built from an
# earlier commit, and compares the pixels of the PNGs, the traces, the
# --state output and the exit status of each run.
#
#   tools/check-identical.sh BASE_COMMIT [TESK]
#
# TESK defaults to build/tesk; the base is built in a temporary worktree.
# PNGs are compared by their decoded colours (through GDAL's Python
# bindings), so an encoder's settings, a palette included, do not count as a
# difference.
set -euo pipefail
base=${1:?usage: tools/check-identical.sh BASE_COMMIT [TESK]}
top=$(git rev-parse --show-toplevel)
new=$(readlink -f "${2:-$top/build/tesk}")
work=$(mktemp -d)
trap 'git -C "$top" worktree remove --force "$work/base" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

git -C "$top" worktree add -q --detach "$work/base" "$base"
cmake -S "$work/base" -B "$work/base/build" -G Ninja -DBUILD_TESTING=OFF -DTESK_BENCH=OFF >/dev/null
cmake --build "$work/base/build" --target tesk -j "${JOBS:-$(nproc)}" >/dev/null
old=$work/base/build/tesk

pixels() { # a hash of a PNG's size and colours, a palette picture looked up in its palette
  /usr/bin/python3 - "$1" <<'PY' 2>/dev/null || echo none
import hashlib, sys
import numpy as np
from osgeo import gdal
ds = gdal.Open(sys.argv[1])
band = ds.GetRasterBand(1)
table = band.GetColorTable()
if table is not None:
    palette = np.array([table.GetColorEntry(i)[:3] for i in range(table.GetCount())], dtype=np.uint8)
    rgb = palette[band.ReadAsArray()].transpose(2, 0, 1)
else:
    rgb = ds.ReadAsArray()[:3].astype(np.uint8)
print("%dx%d %s" % (ds.RasterXSize, ds.RasterYSize, hashlib.sha256(np.ascontiguousarray(rgb).tobytes()).hexdigest()))
PY
}

run() { # TESK DIR SAMPLE VIEWTYPE OPTIONS...
  local tesk=$1 dir=$2 sample=$3 t=$4; shift 4
  mkdir -p "$dir"; cp "$top/samples/$sample" "$dir/in-$sample"
  set +e
  "$tesk" render "$dir/in-$sample" --view-type "$t" "$@" -o "$dir/out.png" --trace "$dir/out.trace" \
    > "$dir/stdout" 2>/dev/null
  echo $? > "$dir/rc"
  set -e
  [ -s "$dir/out.png" ] && pixels "$dir/out.png" > "$dir/pixels" || echo none > "$dir/pixels"
  rm -f "$dir/out.png" "$dir/out.png.aux.xml" "$dir/in-$sample"
}

n=0; bad=0
for path in "$top"/samples/*.mem "$top"/samples/*.sem "$top"/samples/*.tem "$top"/samples/*.mby "$top"/samples/*.rst; do
  [ -f "$path" ] || continue
  s=$(basename "$path")
  case "$s" in *.mby|*.rst) types="0";; *) types="0 1 2 3 4 5 6";; esac
  for t in $types; do
    for opts in "--size 800x600 --state" "--size 333x217" "--printing --page-mm 200x280 --dpi 300" \
                "--size 640x480 --contour 0,2000,50"; do
      n=$((n + 1)); c="$work/case$n"
      # shellcheck disable=SC2086
      run "$old" "$c/old" "$s" "$t" $opts; run "$new" "$c/new" "$s" "$t" $opts
      if ! diff -rq "$c/old" "$c/new" >/dev/null; then
        bad=$((bad + 1)); echo "differs: $s view type $t $opts"
      fi
    done
  done
done
echo "$((n - bad)) of $n cases identical"
[ "$bad" -eq 0 ]
