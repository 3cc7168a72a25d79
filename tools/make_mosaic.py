#!/usr/bin/env python3
"""Write folders of adjacent sheets for the mosaic benchmarks and for trying
mosaics by hand:

    python3 tools/make_mosaic.py grid OUT [N]      N x N 200-point grid sheets (default 10)
                                                   of real terrain, central Hokkaido
    python3 tools/make_mosaic.py boundary OUT [N]  N x N boundary sheets (default 4)
    python3 tools/make_mosaic.py sheet10000 OUT [N]
                                                   N x N 1:10000 quarter sheets (default 4)

Grid sheets are secondary meshes (5' of latitude by 7'30" of longitude, 200
points a side spanning each sheet, so neighbours share their edge points),
heights from the same elevation tile as the bundled samples. Boundary sheets
are the bundled Tokyo Bay sheet under the mesh codes around it: real
shoreline, repeated, enough to measure drawing many sheets at once. The
1:10000 sheets are the bundled quarter sheet under the quarter codes around
it, the same way.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_samples as ms  # noqa: E402


def grid(out, n):
    tile = ms.DemTile(os.path.join(ms.DEFAULT_DATA, ms.DEM_FILE))
    os.makedirs(out, exist_ok=True)
    # From 42°10' N, 142°07'30" E: n sheets north and east stay inside the tile.
    lat0, lon0 = 42 * 60 + 10, 142 * 60 + 7.5
    for j in range(n):
        for i in range(n):
            s = lat0 + 5 * j
            w = lon0 + 7.5 * i
            corners = []
            for minutes in (s, w, s + 5, w + 7.5):
                d, rest = divmod(minutes * 60, 3600)
                m, sec = divmod(rest, 60)
                corners.append((int(d), int(m), int(sec)))
            code = "%02d%02d%d%d" % (int(s // 40), int(w // 60) - 100, int(s % 40 // 5), int(w % 60 // 7.5))
            data, _ = ms.make_grid(tile, code, 200, tuple(corners))
            with open(os.path.join(out, "%s.mem" % code), "wb") as f:
                f.write(data)


def boundary(out, n):
    with open(os.path.join(ms.DEFAULT_OUT, ms.MBY_NAME), "rb") as f:
        base = bytearray(f.read())
    os.makedirs(out, exist_ok=True)
    for j in range(n):
        for i in range(n):
            code = "%02d%02d" % (53 + j, 39 + i)
            data = bytearray(base)
            data[2:6] = code.encode("ascii")
            with open(os.path.join(out, "%s.mby" % code), "wb") as f:
                f.write(data)


def sheet10000(out, n):
    with open(os.path.join(ms.DEFAULT_OUT, ms.RST_NAME), "rb") as f:
        base = bytearray(f.read())
    os.makedirs(out, exist_ok=True)
    # Quarters of secondary meshes from 533944 north and east: 1 south-west,
    # 2 south-east, 3 north-east, 4 north-west.
    for j in range(n):
        for i in range(n):
            row, col = 4 + j // 2, 4 + i // 2
            assert row < 8 and col < 8, "at most 8 quarters a side"
            quarter = ((1, 2), (4, 3))[j % 2][i % 2]
            code = "5339%d%d%d" % (row, col, quarter)
            data = bytearray(base)
            data[2:9] = code.encode("ascii")
            with open(os.path.join(out, "%s.rst" % code), "wb") as f:
                f.write(data)


KINDS = {"grid": (grid, 10), "boundary": (boundary, 4), "sheet10000": (sheet10000, 4)}


def main(argv):
    if len(argv) < 2 or argv[0] not in KINDS:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    make, n = KINDS[argv[0]]
    make(argv[1], int(argv[2]) if len(argv) > 2 else n)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
