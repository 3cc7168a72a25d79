#!/bin/sh
# Opens the viewer on the bundled samples: run-viewer.sh TESK SAMPLES [PNGDIR]
# With a display ($DISPLAY or $WAYLAND_DISPLAY) the window opens with every
# sample in a window of its own. Without one, each sample is drawn headless
# with `tesk render` into PNGDIR (default build/samples-png) instead.
set -eu
tesk="$1"; samples="$2"; pngdir="${3:-build/samples-png}"

files=""
for f in "$samples"/*.mem "$samples"/*.sem "$samples"/*.tem "$samples"/*.mby "$samples"/*.rst "$samples"/*.zip; do
  [ -f "$f" ] && files="$files
$f"
done
if [ -z "$files" ]; then
  echo "run-viewer: no sample sheets in $samples" >&2
  exit 1
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  # One argument per file; the names have no line feeds.
  IFS='
'
  # shellcheck disable=SC2086
  exec "$tesk" $files
fi

echo "run-viewer: there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set);"
echo "drawing each sample with 'tesk render' into $pngdir instead:"
mkdir -p "$pngdir"
status=0
IFS='
'
for f in $files; do
  [ -n "$f" ] || continue
  name=$(basename "$f")
  out="$pngdir/${name%.*}-${name##*.}.png"
  if "$tesk" render "$f" --size 800x600 -o "$out"; then
    echo "  $out  ($name)"
  else
    echo "  FAILED: $name" >&2
    status=1
  fi
done
exit $status
