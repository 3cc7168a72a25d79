#!/bin/sh
# Opens the viewer on the bundled samples; until the window exists, prints
# what each sample holds.
tesk="$1"; samples="$2"
for f in "$samples"/*.mem "$samples"/*.sem "$samples"/*.tem "$samples"/*.mby "$samples"/*.rst; do
  [ -f "$f" ] || continue
  echo "== $f"
  "$tesk" info "$f"
done
