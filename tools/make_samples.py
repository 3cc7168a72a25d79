#!/usr/bin/env python3
"""Build the sample sheets bundled in samples/ from the public data kept next
to the project (../shared/data by default).

    python3 tools/make_samples.py            regenerate samples/
    python3 tools/make_samples.py --check    regenerate into a temp dir and
                                             compare with samples/ byte for byte

Standard library only. The output depends on nothing but the input data, so
every run writes the same bytes.
"""

import argparse
import filecmp
import math
import os
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_DATA = os.path.normpath(os.path.join(ROOT, "..", "shared", "data"))
DEFAULT_OUT = os.path.join(ROOT, "samples")

DEM_FILE = "gsi-dem-z8-x229-y94.txt"
COAST_FILE = "mesh5339-coastline.txt"

MEM_NAME = "hokkaido-634255.mem"
SEM_NAME = "hokkaido-6342.sem"
TEM_NAME = "hokkaido-6342.tem"
MBY_NAME = "tokyo-bay-5339.mby"
RST_NAME = "tokyo-533945-2.rst"
OUTPUTS = (MEM_NAME, SEM_NAME, TEM_NAME, MBY_NAME, RST_NAME)

CRLF = b"\r\n"


def put(buf, pos, text):
    """Write text (str as ASCII/cp932, or bytes) into buf at pos."""
    data = text.encode("cp932") if isinstance(text, str) else text
    assert pos + len(data) <= len(buf), (pos, text)
    buf[pos:pos + len(data)] = data


def num(value, width):
    """Right-aligned decimal field; refuses values that would not fit."""
    s = "%*d" % (width, value)
    assert len(s) == width, (value, width)
    return s


# ---------------------------------------------------------------------------
# Elevation grids (.mem / .sem / .tem) from the web-mercator DEM tile
# ---------------------------------------------------------------------------

TILE_Z, TILE_X, TILE_Y = 8, 229, 94
TILE_PX = 256
NO_DATA_FIELD = -9999


class DemTile:
    """One 256x256 elevation tile; rows run north to south, equally spaced in
    Mercator y, each pixel value sampled at the pixel centre."""

    def __init__(self, path):
        rows = []
        with open(path, encoding="ascii") as f:
            for line in f:
                line = line.strip()
                if not line:
                    continue
                vals = [None if v == "e" else float(v) for v in line.split(",")]
                assert len(vals) == TILE_PX, path
                rows.append(vals)
        assert len(rows) == TILE_PX, path
        self.rows = rows
        n = 1 << TILE_Z
        self.west = TILE_X / n * 360.0 - 180.0
        self.east = (TILE_X + 1) / n * 360.0 - 180.0
        self.north = math.degrees(math.atan(math.sinh(math.pi * (1 - 2 * TILE_Y / n))))
        self.south = math.degrees(math.atan(math.sinh(math.pi * (1 - 2 * (TILE_Y + 1) / n))))

    def covers_lat(self, lat):
        return self.south <= lat <= self.north

    def covers(self, lat, lon):
        return self.covers_lat(lat) and self.west <= lon <= self.east

    def height(self, lat, lon):
        """Bilinear height at (lat, lon), or None for sea / outside the tile.

        A point counts as sea when its nearest pixel has no data, so the
        shoreline stays where the tile puts it; on land the weights of
        no-data neighbours are dropped and the rest renormalised."""
        if not self.covers(lat, lon):
            return None
        n = 1 << TILE_Z
        # fractional pixel coordinates, pixel centres at integers
        fx = ((lon + 180.0) / 360.0 * n - TILE_X) * TILE_PX - 0.5
        merc = math.asinh(math.tan(math.radians(lat)))
        fy = ((1.0 - merc / math.pi) / 2.0 * n - TILE_Y) * TILE_PX - 0.5
        # the half pixel outside the outermost centres takes the edge pixel
        fx = min(max(fx, 0.0), TILE_PX - 1.0)
        fy = min(max(fy, 0.0), TILE_PX - 1.0)
        nx = int(math.floor(fx + 0.5))
        ny = int(math.floor(fy + 0.5))
        if self.rows[ny][nx] is None:
            return None
        i0 = int(math.floor(fx))
        j0 = int(math.floor(fy))
        i1 = min(i0 + 1, TILE_PX - 1)
        j1 = min(j0 + 1, TILE_PX - 1)
        tx = fx - i0
        ty = fy - j0
        acc = 0.0
        wsum = 0.0
        for j, wy in ((j0, 1.0 - ty), (j1, ty)):
            for i, wx in ((i0, 1.0 - tx), (i1, tx)):
                v = self.rows[j][i]
                w = wx * wy
                if v is not None and w > 0.0:
                    acc += v * w
                    wsum += w
        return acc / wsum


def dms_deg(d, m, s):
    return d + m / 60.0 + s / 3600.0


def make_grid(tile, code, n, corners, years=("1997", "2001", "2001")):
    """One elevation grid sheet of n points a side whose corner points lie on
    the sheet corners. corners = (south, west, north, east) as (d, m, s)."""
    south, west, north, east = (dms_deg(*c) for c in corners)
    lead = code.ljust(6).encode("ascii")
    assert len(lead) == 6

    header = bytearray(b" " * 1011)
    put(header, 0, lead)
    # three years (survey, revision, edition) at 11, 15 and 19
    for pos, year in zip((11, 15, 19), years):
        assert year[:2] in ("19", "20")
        put(header, pos, year)
    put(header, 23, "%03d" % n)
    put(header, 26, "%03d" % n)
    put(header, 29, "".join("%03d%02d%02d" % c for c in corners))

    records = []
    present = 0
    for r in range(n):  # file row 0 is the northern edge
        y = n - 1 - r
        lat = south + (north - south) * y / (n - 1)
        if not tile.covers_lat(lat):
            header[225 + r] = ord("0")
            continue
        header[225 + r] = ord("1")
        present += 1
        rec = bytearray(lead + b"%03d" % (r + 1))
        for k in range(n):
            lon = west + (east - west) * k / (n - 1)
            h = tile.height(lat, lon)
            v = NO_DATA_FIELD if h is None else int(math.floor(h * 10.0 + 0.5))
            rec += num(v, 5).encode("ascii")
        rec += CRLF
        assert len(rec) == 9 + 5 * n + 2
        records.append(bytes(rec))
    header[1009:1011] = CRLF
    return bytes(header) + b"".join(records), present


# ---------------------------------------------------------------------------
# Boundary sheet (.mby) of first-level mesh 5339
# ---------------------------------------------------------------------------

MBY_LINE = 74
CELL = 10000
SHEET = 8 * CELL
MESH1 = "5339"
LAT0 = 53 / 1.5          # south edge of mesh 5339, 35 deg 20 min
LON0 = 139.0

CAT_PREF, CAT_CITY, CAT_TOWN, CAT_LAKE, CAT_COAST, CAT_FRAME = 1, 2, 3, 4, 5, 9


def sheet_xy(lon, lat):
    x = (lon - LON0) * SHEET
    y = (lat - LAT0) * 1.5 * SHEET
    return (min(max(x, 0.0), SHEET), min(max(y, 0.0), SHEET))


def km_ring(lon, lat, ax, ay, rot, wobble, phase, count=28):
    """Closed irregular loop around (lon, lat): semi-axes ax, ay in km,
    rotated by rot degrees, edge wobbled by a fixed sum of sines so that the
    shape looks natural yet comes out the same every run."""
    pts = []
    kx = 111.32 * math.cos(math.radians(lat))
    ky = 110.95
    c, s = math.cos(math.radians(rot)), math.sin(math.radians(rot))
    for i in range(count):
        t = 2 * math.pi * i / count
        r = 1.0 + wobble * (math.sin(3 * t + phase) + 0.5 * math.sin(5 * t + 2 * phase))
        ex, ey = ax * r * math.cos(t), ay * r * math.sin(t)
        dx, dy = ex * c - ey * s, ex * s + ey * c
        pts.append((lon + dx / kx, lat + dy / ky))
    pts.append(pts[0])
    return pts


def load_coast(path):
    lines = []
    cur = None
    with open(path, encoding="ascii") as f:
        for raw in f:
            raw = raw.strip()
            if not raw or raw.startswith("#"):
                continue
            if raw.startswith(">"):
                cur = []
                lines.append(cur)
                continue
            lon, lat = (float(v) for v in raw.split()[:2])
            cur.append((lon, lat))
    return [l for l in lines if len(l) >= 2]


def split_cells(pts):
    """Cut a polyline in sheet units at the cell borders. Returns a list of
    ((row, col), [(x, y) local integers]); the border point where a line
    leaves one cell is the first point of its piece in the next, so the
    pieces join up when drawn."""
    sub = [pts[0]]
    for a, b in zip(pts, pts[1:]):
        cuts = []
        for axis in (0, 1):
            lo, hi = sorted((a[axis], b[axis]))
            k = int(math.floor(lo / CELL)) + 1
            while k * CELL < hi:
                t = (k * CELL - a[axis]) / (b[axis] - a[axis])
                cuts.append((t, axis, float(k * CELL)))
                k += 1
        for t, axis, v in sorted(cuts):
            p = [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t]
            p[axis] = v
            sub.append(tuple(p))
        sub.append(b)

    pieces = []
    cur_cell = None
    for a, b in zip(sub, sub[1:]):
        if a == b:
            continue
        mx, my = (a[0] + b[0]) / 2, (a[1] + b[1]) / 2
        cell = (min(int(my // CELL), 7), min(int(mx // CELL), 7))
        if cell != cur_cell:
            pieces.append((cell, [a]))
            cur_cell = cell
        pieces[-1][1].append(b)

    out = []
    for (row, col), ps in pieces:
        loc = []
        for x, y in ps:
            lx = min(max(int(round(x)) - col * CELL, 0), CELL)
            ly = min(max(int(round(y)) - row * CELL, 0), CELL)
            if not loc or loc[-1] != (lx, ly):
                loc.append((lx, ly))
        if len(loc) >= 2:
            out.append(((row, col), loc))
    return out


def nearest(pt, cloud):
    return min(cloud, key=lambda q: (q[0] - pt[0]) ** 2 + ((q[1] - pt[1]) * 1.23) ** 2)


# Boundaries below are hand-drawn approximations (lon, lat) of the real ones,
# good enough to show each layer in the right part of the sheet. A "*" first
# or last item snaps that end to the nearest shoreline point so the border
# meets the coast.
PREF_LINES = [
    # Tokyo / Kanagawa: Tama river from its mouth, then round Machida
    ["*", (139.775, 35.538), (139.735, 35.548), (139.700, 35.560), (139.675, 35.580),
     (139.650, 35.598), (139.620, 35.612), (139.590, 35.628), (139.560, 35.638),
     (139.530, 35.628), (139.505, 35.605), (139.490, 35.575), (139.478, 35.545),
     (139.462, 35.515), (139.430, 35.525), (139.400, 35.560), (139.370, 35.590),
     (139.335, 35.618), (139.290, 35.635), (139.240, 35.645), (139.180, 35.655),
     (139.135, 35.672)],
    # Kanagawa / Yamanashi
    [(139.135, 35.672), (139.095, 35.650), (139.055, 35.628), (139.020, 35.605),
     (139.000, 35.590)],
    # Tokyo / Yamanashi
    [(139.135, 35.672), (139.110, 35.705), (139.080, 35.738), (139.045, 35.768),
     (139.000, 35.790)],
    # Tokyo / Saitama
    [(139.000, 35.858), (139.060, 35.850), (139.130, 35.842), (139.200, 35.838),
     (139.260, 35.830), (139.320, 35.808), (139.380, 35.788), (139.440, 35.780),
     (139.500, 35.778), (139.560, 35.772), (139.610, 35.778), (139.660, 35.785),
     (139.700, 35.790), (139.740, 35.785), (139.780, 35.800), (139.820, 35.818),
     (139.850, 35.800), (139.872, 35.795)],
    # Tokyo / Chiba: Edo river down to the bay
    [(139.872, 35.795), (139.885, 35.760), (139.895, 35.725), (139.893, 35.695),
     (139.880, 35.665), "*"],
    # Saitama / Chiba: Edo river upstream
    [(139.872, 35.795), (139.880, 35.840), (139.875, 35.880), (139.860, 35.920),
     (139.845, 35.960), (139.830, 36.000)],
    # Chiba / Ibaraki: Tone river
    [(140.000, 35.890), (139.975, 35.915), (139.950, 35.938), (139.925, 35.962),
     (139.900, 35.985), (139.885, 36.000)],
]

CITY_LINES = [
    # Yokohama / Kawasaki
    ["*", (139.690, 35.495), (139.672, 35.520), (139.645, 35.548), (139.610, 35.568),
     (139.575, 35.580), (139.540, 35.592), (139.510, 35.602)],
    # Yokohama / Machida, Yamato, Fujisawa (west side of Yokohama)
    [(139.478, 35.545), (139.488, 35.505), (139.500, 35.460), (139.492, 35.420),
     (139.510, 35.385), (139.535, 35.355), (139.560, 35.334)],
    # special wards / Tama cities
    [(139.588, 35.627), (139.582, 35.660), (139.590, 35.700), (139.575, 35.730),
     (139.565, 35.755), (139.567, 35.774)],
    # Saitama city / Kawaguchi, Toda
    [(139.620, 35.800), (139.660, 35.830), (139.700, 35.845), (139.735, 35.852),
     (139.770, 35.860)],
    # Ichikawa / Funabashi
    ["*", (139.958, 35.680), (139.962, 35.715), (139.955, 35.748), (139.940, 35.775)],
    # Ichikawa / Matsudo
    [(139.888, 35.768), (139.915, 35.772), (139.940, 35.775), (139.970, 35.782)],
    # Hachioji / Hino, Tachikawa
    [(139.300, 35.640), (139.350, 35.660), (139.390, 35.678), (139.420, 35.690),
     (139.440, 35.700)],
]

TOWNS = [
    # (lon, lat, ax km, ay km, rotation, phase)
    (139.354, 35.771, 2.6, 1.8, 20, 0.4),    # Mizuho
    (139.257, 35.742, 3.2, 2.0, -10, 1.1),   # Hinode
    (139.527, 35.829, 2.0, 1.6, 35, 2.0),    # Miyoshi
    (139.384, 35.373, 2.2, 2.8, 5, 0.7),     # Samukawa
    (139.321, 35.529, 3.0, 2.4, -25, 1.6),   # Aikawa
    (139.815, 35.926, 1.8, 2.6, 15, 2.6),    # Matsubushi
]

LAKES = [
    (139.437, 35.763, 1.9, 0.55, 12, 0.3),   # Lake Tama (Murayama reservoir)
    (139.414, 35.776, 1.4, 0.60, -8, 1.3),   # Lake Sayama (Yamaguchi reservoir)
    (139.190, 35.612, 2.6, 0.45, 25, 2.1),   # Lake Sagami
    (139.243, 35.545, 1.6, 0.70, -40, 0.9),  # Lake Miyagase
]

# (lon, lat, kind, JIS code, field1, field2, field3)
NAMES = [
    (139.692, 35.712, 1, 13000, "東京都", None, None),
    (139.560, 35.430, 1, 14000, "神奈川県", None, None),
    (139.940, 35.560, 1, 12000, "千葉県", None, None),
    (139.560, 35.940, 1, 11000, "埼玉県", None, None),
    (139.753, 35.694, 3, 13101, "東京都", None, "千代田区"),
    (139.772, 35.671, 3, 13102, "東京都", None, "中央区"),
    (139.752, 35.658, 3, 13103, "東京都", None, "港区"),
    (139.704, 35.694, 3, 13104, "東京都", None, "新宿区"),
    (139.698, 35.664, 3, 13113, "東京都", None, "渋谷区"),
    (139.730, 35.609, 3, 13109, "東京都", None, "品川区"),
    (139.716, 35.561, 3, 13111, "東京都", None, "大田区"),
    (139.653, 35.646, 3, 13112, "東京都", None, "世田谷区"),
    (139.652, 35.736, 3, 13120, "東京都", None, "練馬区"),
    (139.804, 35.775, 3, 13121, "東京都", None, "足立区"),
    (139.868, 35.707, 3, 13123, "東京都", None, "江戸川区"),
    (139.817, 35.673, 3, 13108, "東京都", None, "江東区"),
    (139.316, 35.666, 2, 13201, "東京都", "八王子市", None),
    (139.414, 35.714, 2, 13202, "東京都", "立川市", None),
    (139.446, 35.548, 2, 13209, "東京都", "町田市", None),
    (139.276, 35.788, 2, 13205, "東京都", "青梅市", None),
    (139.354, 35.771, 3, 13303, "東京都", "西多摩郡", "瑞穂町"),
    (139.257, 35.742, 3, 13305, "東京都", "西多摩郡", "日の出町"),
    (139.638, 35.444, 2, 14100, "神奈川県", "横浜市", None),
    (139.642, 35.440, 3, 14104, "神奈川県", "横浜市", "中区"),
    (139.617, 35.454, 3, 14103, "神奈川県", "横浜市", "西区"),
    (139.680, 35.508, 3, 14101, "神奈川県", "横浜市", "鶴見区"),
    (139.703, 35.531, 2, 14130, "神奈川県", "川崎市", None),
    (139.372, 35.571, 2, 14150, "神奈川県", "相模原市", None),
    (139.362, 35.443, 2, 14212, "神奈川県", "厚木市", None),
    (139.458, 35.487, 2, 14213, "神奈川県", "大和市", None),
    (139.384, 35.373, 3, 14321, "神奈川県", "高座郡", "寒川町"),
    (139.321, 35.529, 3, 14401, "神奈川県", "愛甲郡", "愛川町"),
    (139.645, 35.861, 2, 11100, "埼玉県", "さいたま市", None),
    (139.486, 35.925, 2, 11201, "埼玉県", "川越市", None),
    (139.724, 35.808, 2, 11203, "埼玉県", "川口市", None),
    (139.469, 35.799, 2, 11208, "埼玉県", "所沢市", None),
    (139.791, 35.891, 2, 11222, "埼玉県", "越谷市", None),
    (139.527, 35.829, 3, 11324, "埼玉県", "入間郡", "三芳町"),
    (139.815, 35.926, 3, 11465, "埼玉県", "北葛飾郡", "松伏町"),
    (139.931, 35.722, 2, 12203, "千葉県", "市川市", None),
    (139.983, 35.695, 2, 12204, "千葉県", "船橋市", None),
    (139.902, 35.787, 2, 12207, "千葉県", "松戸市", None),
    (139.902, 35.653, 2, 12227, "千葉県", "浦安市", None),
    (139.903, 35.861, 2, 12220, "千葉県", "流山市", None),
    (139.916, 35.376, 2, 12206, "千葉県", "木更津市", None),
    (139.955, 35.425, 2, 12229, "千葉県", "袖ケ浦市", None),
]


def name_field(text, width):
    if text is None:
        # an empty name field opens with the full-width blank
        return ("\u3000" * (width // 2)).encode("cp932")
    data = text.encode("cp932")
    assert len(data) <= width, text
    return data + b" " * (width - len(data))


def mby_line():
    return bytearray(b" " * (MBY_LINE - 2)) + bytearray(CRLF)


def make_boundary(coast_path):
    coast = [[sheet_xy(lon, lat) for lon, lat in line] for line in load_coast(coast_path)]
    coast_pts = [p for line in coast for p in line]

    cells = {(r, c): {CAT_FRAME: [], CAT_COAST: [], CAT_LAKE: [], CAT_TOWN: [],
                      CAT_CITY: [], CAT_PREF: [], "A": []}
             for r in range(8) for c in range(8)}
    line_id = [0]

    def add_line(cat, pts):
        line_id[0] += 1
        for cell, loc in split_cells(pts):
            cells[cell][cat].append((line_id[0], loc))

    def hand_line(drawn):
        pts = []
        for item in drawn:
            if item != "*":
                pts.append(sheet_xy(*item))
        if drawn[0] == "*":
            pts.insert(0, nearest(pts[0], coast_pts))
        if drawn[-1] == "*":
            pts.append(nearest(pts[-1], coast_pts))
        return pts

    # each cell gets its own closed frame, already in cell coordinates
    frame = [(0, 0), (CELL, 0), (CELL, CELL), (0, CELL), (0, 0)]
    for r in range(8):
        for c in range(8):
            line_id[0] += 1
            cells[(r, c)][CAT_FRAME].append((line_id[0], frame))
    for line in coast:
        add_line(CAT_COAST, line)
    for lon, lat, ax, ay, rot, ph in LAKES:
        add_line(CAT_LAKE, [sheet_xy(*p) for p in km_ring(lon, lat, ax, ay, rot, 0.08, ph)])
    for lon, lat, ax, ay, rot, ph in TOWNS:
        add_line(CAT_TOWN, [sheet_xy(*p) for p in km_ring(lon, lat, ax, ay, rot, 0.12, ph)])
    for drawn in CITY_LINES:
        add_line(CAT_CITY, hand_line(drawn))
    for drawn in PREF_LINES:
        add_line(CAT_PREF, hand_line(drawn))

    for lon, lat, kind, jis, f1, f2, f3 in NAMES:
        x, y = sheet_xy(lon, lat)
        x, y = int(round(x)), int(round(y))
        row, col = min(y // CELL, 7), min(x // CELL, 7)
        cells[(row, col)]["A"].append((kind, jis, x - col * CELL, y - row * CELL, f1, f2, f3))

    # draw order inside a cell: frame underneath, prefecture borders on top
    cat_order = (CAT_FRAME, CAT_COAST, CAT_LAKE, CAT_TOWN, CAT_CITY, CAT_PREF)
    n_lines = sum(len(cells[k][cat]) for k in cells for cat in cat_order)
    n_names = sum(len(cells[k]["A"]) for k in cells)
    n_points = sum(len(loc) for k in cells for cat in cat_order for _, loc in cells[k][cat])
    n_notes = sum(1 for k in cells if cells[k]["A"])

    out = []
    for r in range(8):
        for c in range(8):
            cell = cells[(r, c)]
            cell_lines = [(cat, lid, loc) for cat in cat_order for lid, loc in cell[cat]]
            names = cell["A"]
            m = mby_line()
            put(m, 0, "M")
            put(m, 2, "%s%d%d" % (MESH1, r, c))
            put(m, 28, num(r * 8 + c + 1, 3))
            put(m, 31, num(len(cell_lines), 5))
            put(m, 36, num(len(names), 5))
            put(m, 41, num(sum(len(loc) for _, _, loc in cell_lines), 5))
            put(m, 46, num(c * CELL, 5))
            put(m, 51, num(r * CELL, 5))
            out.append(m)
            if (r, c) == (0, 0):
                # sheet totals right after the header line
                h = mby_line()
                put(h, 0, "H")
                put(h, 2, num(1, 2))
                put(h, 4, num(64, 5))
                put(h, 9, num(n_lines, 5))
                put(h, 14, num(n_names, 5))
                put(h, 19, num(n_points, 5))
                put(h, 24, num(n_notes + 1, 5))
                out.append(h)
            for seq, (cat, lid, loc) in enumerate(cell_lines, 1):
                head = mby_line()
                put(head, 0, "L")
                put(head, 2, num(1, 2))
                put(head, 4, num(cat, 2))
                put(head, 6, num(seq, 5))
                put(head, 11, num(lid, 6))
                put(head, 49, num(len(loc), 6))
                out.append(head)
                for i in range(0, len(loc), 7):
                    cl = mby_line()
                    for k, (x, y) in enumerate(loc[i:i + 7]):
                        put(cl, 10 * k, num(x, 5) + num(y, 5))
                    out.append(cl)
            for seq, (kind, jis, x, y, f1, f2, f3) in enumerate(names, 1):
                a = mby_line()
                put(a, 0, "A")
                put(a, 2, num(kind, 2))
                put(a, 4, num(jis, 5))
                put(a, 9, num(seq, 5))
                put(a, 14, num(x, 5))
                put(a, 19, num(y, 5))
                put(a, 24, num(0, 4))
                put(a, 28, num(0, 4))
                put(a, 32, name_field(f1, 8))
                put(a, 40, name_field(f2, 16))
                put(a, 56, name_field(f3, 16))
                out.append(a)
                a2 = mby_line()  # second line of a name: its code again
                put(a2, 4, num(jis, 5))
                out.append(a2)
            if names:
                nrec = mby_line()
                put(nrec, 0, "N")
                put(nrec, 2, num(r, 2))
                put(nrec, 4, num(c, 2))
                put(nrec, 6, num(len(names), 5))
                put(nrec, 11, num(len(cell_lines), 5))
                put(nrec, 16, num(0, 5))
                out.append(nrec)
    data = b"".join(bytes(l) for l in out)
    assert data[30:35] != b"10000" and data[0:1] == b"M"
    return data, n_lines, n_names, n_notes


# ---------------------------------------------------------------------------
# 1:10000 comprehensive sheet (.rst), south-east quarter of 533945
# ---------------------------------------------------------------------------

RST_LINE = 86
RST_MESH = "5339452"
Q_SOUTH = 53 / 1.5 + 4 / 12.0     # 35 deg 40 min
Q_WEST = 139.0 + 5 / 8.0 + 1 / 16.0  # 139 deg 41 min 15 sec
Q_HEIGHT, Q_WIDTH = 4630, 5650    # about metres: 1/24 deg lat, 1/16 deg lon


def q_xy(lat, lon):
    """(X north, Y east) of a point of the quarter sheet."""
    X = int(round((lat - Q_SOUTH) * 24 * Q_HEIGHT))
    Y = int(round((lon - Q_WEST) * 16 * Q_WIDTH))
    assert 0 <= X <= Q_HEIGHT and 0 <= Y <= Q_WIDTH, (lat, lon, X, Y)
    return (X, Y)


def path(*latlon):
    return [q_xy(lat, lon) for lat, lon in latlon]


def station_box(lat, lon, along_deg, length=220, width=36):
    """Platform outline: a closed rectangle centred on the station, its long
    side turned along_deg from north towards east (the track direction)."""
    cx, cy = q_xy(lat, lon)
    a = math.radians(along_deg)
    ux, uy = math.cos(a), math.sin(a)          # along the track (X, Y)
    vx, vy = -uy, ux                            # across
    hl, hw = length / 2.0, width / 2.0
    corners = []
    for sl, sw in ((-1, -1), (1, -1), (1, 1), (-1, 1), (-1, -1)):
        corners.append((int(round(cx + sl * hl * ux + sw * hw * vx)),
                        int(round(cy + sl * hl * uy + sw * hw * vy))))
    return corners


def banks(centre, half_width):
    """Closed outline of a channel of the given half width around a centre
    line: one bank down, the other back."""
    left, right = [], []
    n = len(centre)
    for i, (x, y) in enumerate(centre):
        ax, ay = centre[max(i - 1, 0)]
        bx, by = centre[min(i + 1, n - 1)]
        dx, dy = bx - ax, by - ay
        d = math.hypot(dx, dy)
        nx, ny = -dy / d, dx / d
        left.append((int(round(x + nx * half_width)), int(round(y + ny * half_width))))
        right.append((int(round(x - nx * half_width)), int(round(y - ny * half_width))))
    ring = left + right[::-1]
    ring.append(ring[0])
    return ring


def pond(lat, lon, rx, ry, phase, count=14):
    cx, cy = q_xy(lat, lon)
    pts = []
    for i in range(count):
        t = 2 * math.pi * i / count
        r = 1.0 + 0.15 * math.sin(3 * t + phase)
        pts.append((int(round(cx + rx * r * math.sin(t))), int(round(cy + ry * r * math.cos(t)))))
    pts.append(pts[0])
    return pts


def rst_groups():
    """The sheet's content as groups of items. A line item is
    ("2", code, points), an annotation ("7", code, (lat, lon), text), any
    other item (kind, code)."""
    G = []

    # administrative boundaries
    chiyoda_west = path((35.7022, 139.7445), (35.6985, 139.7418), (35.6950, 139.7392),
                        (35.6918, 139.7368), (35.6890, 139.7342), (35.6868, 139.7322),
                        (35.6830, 139.7335), (35.6800, 139.7355), (35.6775, 139.7372),
                        (35.6745, 139.7420), (35.6720, 139.7445), (35.6700, 139.7480),
                        (35.6690, 139.7500))
    G.append(("1100", [
        # no prefecture border runs through this quarter; a short stand-in
        # line in the south-west corner keeps the layer populated
        ("2", 1101, path((35.6667, 139.6950), (35.6685, 139.6930), (35.6700, 139.6905),
                         (35.6712, 139.6875))),
        ("2", 1103, chiyoda_west),
        ("2", 1103, path((35.7022, 139.7445), (35.7035, 139.7415), (35.7055, 139.7385),
                         (35.7070, 139.7362), (35.7083, 139.7350))),
        ("2", 1103, path((35.6868, 139.7322), (35.6845, 139.7280), (35.6820, 139.7245),
                         (35.6800, 139.7215), (35.6785, 139.7190), (35.6770, 139.7170))),
        ("2", 1103, path((35.6770, 139.7170), (35.6785, 139.7140), (35.6800, 139.7110),
                         (35.6815, 139.7060), (35.6840, 139.7020), (35.6870, 139.6990),
                         (35.6865, 139.6930), (35.6855, 139.6875))),
        ("2", 1103, path((35.6770, 139.7170), (35.6745, 139.7160), (35.6720, 139.7150),
                         (35.6690, 139.7138), (35.6667, 139.7130))),
        # stand-in as well: Tokyo's special wards have no wards of their own
        ("2", 1104, path((35.7083, 139.6960), (35.7070, 139.6940), (35.7060, 139.6910),
                         (35.7055, 139.6875))),
        ("2", 1106, path((35.6860, 139.7300), (35.6840, 139.7260), (35.6830, 139.7230),
                         (35.6825, 139.7200))),
        ("2", 1106, path((35.6880, 139.7200), (35.6855, 139.7190), (35.6830, 139.7185),
                         (35.6805, 139.7180))),
        ("2", 1106, path((35.6925, 139.7260), (35.6960, 139.7280), (35.6990, 139.7300),
                         (35.7030, 139.7320), (35.7060, 139.7335))),
        ("2", 1106, path((35.6940, 139.7120), (35.6990, 139.7130), (35.7040, 139.7140),
                         (35.7083, 139.7150))),
        ("2", 1107, path((35.6905, 139.7045), (35.6920, 139.7045), (35.6935, 139.7048))),
        ("2", 1107, path((35.6890, 139.7150), (35.6905, 139.7152), (35.6925, 139.7155))),
        ("2", 1107, path((35.6895, 139.7240), (35.6875, 139.7245), (35.6858, 139.7250))),
        ("2", 1107, path((35.6930, 139.7320), (35.6945, 139.7300), (35.6962, 139.7285))),
    ]))

    # roads
    G.append(("2100", [
        ("2", 2101, path((35.6905, 139.7030), (35.6895, 139.7080), (35.6885, 139.7110),
                         (35.6880, 139.7200), (35.6870, 139.7260), (35.6860, 139.7300),
                         (35.6852, 139.7350), (35.6848, 139.7420), (35.6845, 139.7470),
                         (35.6843, 139.7500))),                            # Shinjuku-dori
        ("2", 2101, path((35.6865, 139.6875), (35.6878, 139.6950), (35.6886, 139.7000),
                         (35.6888, 139.7040), (35.6885, 139.7110))),       # Koshu-kaido
        ("2", 2101, path((35.6935, 139.7010), (35.6935, 139.7060), (35.6940, 139.7120),
                         (35.6928, 139.7200), (35.6925, 139.7260), (35.6920, 139.7320),
                         (35.6925, 139.7360), (35.6945, 139.7420), (35.6955, 139.7500))),  # Yasukuni-dori
        ("2", 2101, path((35.7021, 139.7440), (35.6980, 139.7410), (35.6940, 139.7380),
                         (35.6915, 139.7360), (35.6890, 139.7335), (35.6862, 139.7310),
                         (35.6830, 139.7330), (35.6800, 139.7355), (35.6775, 139.7375),
                         (35.6745, 139.7410), (35.6720, 139.7440), (35.6690, 139.7480),
                         (35.6667, 139.7500))),                            # Sotobori-dori
        ("2", 2101, path((35.7083, 139.7090), (35.7030, 139.7075), (35.6980, 139.7065),
                         (35.6935, 139.7060), (35.6890, 139.7065), (35.6840, 139.7070),
                         (35.6780, 139.7075), (35.6720, 139.7070), (35.6667, 139.7060))),  # Meiji-dori
        ("2", 2101, path((35.7083, 139.7250), (35.7020, 139.7250), (35.6960, 139.7255),
                         (35.6925, 139.7260), (35.6880, 139.7230), (35.6830, 139.7215),
                         (35.6790, 139.7210), (35.6740, 139.7225), (35.6667, 139.7240))),  # Gaien-higashi-dori
        ("2", 2101, path((35.6985, 139.7175), (35.6935, 139.7165), (35.6885, 139.7150),
                         (35.6840, 139.7145), (35.6790, 139.7140), (35.6730, 139.7130),
                         (35.6667, 139.7120))),                            # Gaien-nishi-dori
        ("2", 2101, path((35.6775, 139.7372), (35.6740, 139.7300), (35.6715, 139.7230),
                         (35.6695, 139.7160), (35.6680, 139.7110), (35.6667, 139.7090))),  # Aoyama-dori
        ("2", 2101, path((35.7083, 139.6905), (35.7000, 139.6900), (35.6930, 139.6890),
                         (35.6860, 139.6885), (35.6780, 139.6880), (35.6667, 139.6878))),  # Yamate-dori
        ("2", 2107, path((35.6905, 139.6985), (35.6905, 139.6965), (35.6900, 139.6945),
                         (35.6895, 139.6925))),                            # west exit underpass
        ("2", 2111, path((35.6790, 139.6875), (35.6810, 139.6930), (35.6838, 139.6985),
                         (35.6850, 139.7020), (35.6835, 139.7080))),       # Route 4, west
        ("2", 2117, path((35.6835, 139.7080), (35.6822, 139.7125), (35.6810, 139.7170))),
        ("2", 2111, path((35.6810, 139.7170), (35.6800, 139.7190), (35.6790, 139.7260),
                         (35.6790, 139.7320), (35.6792, 139.7380))),
        ("2", 2117, path((35.6792, 139.7380), (35.6795, 139.7450), (35.6800, 139.7500))),
        ("2", 2117, path((35.7083, 139.6890), (35.6990, 139.6886), (35.6900, 139.6882),
                         (35.6800, 139.6879), (35.6667, 139.6877))),       # Yamate tunnel
    ]))

    # railways: JR lines on the ground, subways below
    G.append(("2300", [
        ("2", 2301, path((35.7045, 139.6875), (35.7020, 139.6935), (35.7005, 139.6973),
                         (35.6960, 139.6995), (35.6896, 139.7006), (35.6850, 139.7015),
                         (35.6831, 139.7020), (35.6815, 139.7060), (35.6812, 139.7113),
                         (35.6803, 139.7160), (35.6800, 139.7202), (35.6815, 139.7250),
                         (35.6840, 139.7285), (35.6860, 139.7303), (35.6890, 139.7330),
                         (35.6913, 139.7357), (35.6960, 139.7400), (35.7000, 139.7430),
                         (35.7021, 139.7449), (35.7025, 139.7500))),       # Chuo-Sobu line
        ("2", 2301, path((35.6667, 139.7025), (35.6702, 139.7027), (35.6760, 139.7025),
                         (35.6831, 139.7018), (35.6896, 139.7002), (35.6950, 139.6998),
                         (35.7012, 139.7000), (35.7050, 139.7010), (35.7083, 139.7025))),  # Yamanote line
        ("2", 2307, path((35.6965, 139.6875), (35.6944, 139.6926), (35.6923, 139.6990),
                         (35.6907, 139.7048), (35.6884, 139.7107), (35.6880, 139.7200),
                         (35.6855, 139.7270), (35.6848, 139.7296), (35.6810, 139.7340),
                         (35.6771, 139.7372), (35.6740, 139.7440), (35.6735, 139.7500))),  # Marunouchi line
        ("2", 2307, path((35.6883, 139.6990), (35.6905, 139.7060), (35.6915, 139.7150),
                         (35.6924, 139.7227), (35.6920, 139.7300), (35.6917, 139.7358),
                         (35.6940, 139.7440), (35.6950, 139.7500))),       # Toei Shinjuku line
    ]))

    # stations
    G.append(("2310", [
        ("2", 2311, station_box(35.6896, 139.7004, 0, length=420, width=120)),   # Shinjuku
        ("2", 2311, station_box(35.6831, 139.7020, 10)),                         # Yoyogi
        ("2", 2311, station_box(35.7012, 139.7000, 0)),                          # Shin-Okubo
        ("2", 2311, station_box(35.6812, 139.7113, 95)),                         # Sendagaya
        ("2", 2311, station_box(35.6800, 139.7202, 90)),                         # Shinanomachi
        ("2", 2311, station_box(35.6860, 139.7303, 45)),                         # Yotsuya
        ("2", 2311, station_box(35.6913, 139.7357, 45)),                         # Ichigaya
        ("2", 2311, station_box(35.7021, 139.7449, 55)),                         # Iidabashi
        ("2", 2317, station_box(35.6944, 139.6926, 70, length=160, width=30)),   # Nishi-Shinjuku
        ("2", 2317, station_box(35.6907, 139.7048, 70, length=160, width=30)),   # Shinjuku-sanchome
        ("2", 2317, station_box(35.6884, 139.7107, 85, length=160, width=30)),   # Shinjuku-gyoemmae
        ("2", 2317, station_box(35.6880, 139.7200, 95, length=160, width=30)),   # Yotsuya-sanchome
        ("2", 2317, station_box(35.6924, 139.7227, 90, length=160, width=30)),   # Akebonobashi
        ("2", 2317, station_box(35.6771, 139.7372, 130, length=160, width=30)),  # Akasaka-mitsuke
    ]))

    # water: Kanda river banks, the outer moats, the Gyoen pond
    kanda = path((35.7083, 139.7350), (35.7060, 139.7390), (35.7040, 139.7420),
                 (35.7025, 139.7445), (35.7022, 139.7500))
    G.append(("5100", [
        ("2", 5100, [(min(x + 10, Q_HEIGHT), y) for x, y in kanda]),
        ("2", 5100, [(x - 12, y) for x, y in kanda]),
        ("2", 5100, banks(path((35.7020, 139.7440), (35.6985, 139.7418), (35.6950, 139.7392),
                               (35.6918, 139.7368), (35.6890, 139.7342), (35.6868, 139.7322)), 32)),
        ("2", 5100, banks(path((35.6795, 139.7365), (35.6780, 139.7374), (35.6765, 139.7386),
                               (35.6750, 139.7400)), 22)),
        ("2", 5100, banks(path((35.6930, 139.7498), (35.6905, 139.7482), (35.6880, 139.7470),
                               (35.6855, 139.7465), (35.6835, 139.7470)), 26)),
        ("2", 5100, pond(35.6852, 139.7098, 45, 70, 0.8)),
    ]))

    # a building layer this sheet has nothing in
    G.append(("3000", []))

    # point symbols (one line each) and the note that goes with them
    G.append(("7000", [
        ("5", 7201),                                                  # bench mark
        ("5", 7201),
        ("7", 8102, (35.6930, 139.7278), "防衛省"),
    ]))

    G.append(("8100", [
        ("7", 8110, (35.6975, 139.7150), "新宿区"),
        ("7", 8110, (35.6885, 139.7430), "千代田区"),
        ("7", 8111, (35.6720, 139.7300), "港区"),
        ("7", 8111, (35.6722, 139.6960), "渋谷区"),
        ("7", 8111, (35.7075, 139.7420), "文京区"),
        ("7", 8101, (35.6872, 139.7265), "四谷"),
        ("7", 8101, (35.6940, 139.7305), "市谷"),
        ("7", 8101, (35.6842, 139.7195), "大京町"),
        ("7", 8101, (35.6818, 139.7235), "信濃町"),
        ("7", 8101, (35.6925, 139.6905), "西新宿"),
        ("7", 8101, (35.6958, 139.7025), "歌舞伎町"),
        ("7", 8101, (35.7025, 139.7385), "神楽坂"),
        ("7", 8101, (35.6848, 139.7392), "麹町"),
        ("7", 8101, (35.6895, 139.7400), "番町"),
        ("7", 8101, (35.6998, 139.7195), "若松町"),
        ("7", 8101, (35.6918, 139.7190), "富久町"),
        ("7", 8101, (35.7012, 139.7060), "大久保"),
        ("7", 8101, (35.6858, 139.7128), "内藤町"),
        ("7", 8101, (35.6790, 139.7068), "千駄ヶ谷"),
        ("7", 8101, (35.6802, 139.7382), "紀尾井町"),
        ("7", 8101, (35.7060, 139.7200), "早稲田"),
        ("7", 8151, (35.7048, 139.7398), "神田川"),
        ("7", 8151, (35.6962, 139.7388), "外濠"),
        ("7", 8151, (35.6778, 139.7392), "弁慶濠"),
        ("7", 8151, (35.6900, 139.7456), "千鳥ヶ淵"),
        ("7", 8121, (35.6948, 139.7368), "外堀通り"),
        ("7", 8121, (35.6872, 139.7140), "新宿通り（国道⑳号）"),
        ("7", 8121, (35.6947, 139.7140), "靖国通り"),
        ("7", 8121, (35.6992, 139.7068), "明治通り"),
        ("7", 8121, (35.7002, 139.7257), "外苑東通り"),
        ("7", 8121, (35.6832, 139.7150), "外苑西通り"),
        ("7", 8121, (35.6722, 139.7232), "青山通り"),
        ("7", 8121, (35.6797, 139.7272), "首都高速４号新宿線"),
        ("7", 8123, (35.6958, 139.7410), "中央線"),
        ("7", 8123, (35.6992, 139.7006), "山手線"),
        ("7", 8123, (35.6872, 139.7165), "東京ﾒﾄﾛ丸ﾉ内線"),
        ("7", 8123, (35.6932, 139.7200), "都営新宿線"),
        ("7", 8124, (35.6905, 139.7012), "新宿駅"),
        ("7", 8124, (35.6835, 139.7025), "代々木駅"),
        ("7", 8124, (35.7015, 139.7005), "新大久保駅"),
        ("7", 8124, (35.6808, 139.7113), "千駄ケ谷駅"),
        ("7", 8124, (35.6795, 139.7202), "信濃町駅"),
        ("7", 8124, (35.6858, 139.7310), "四ツ谷駅"),
        ("7", 8124, (35.6910, 139.7362), "市ヶ谷駅"),
        ("7", 8124, (35.7018, 139.7452), "飯田橋駅"),
        ("7", 8124, (35.6910, 139.7048), "新宿三丁目駅"),
        ("7", 8124, (35.6880, 139.7107), "新宿御苑前駅"),
        ("7", 8124, (35.6876, 139.7200), "四谷三丁目駅"),
        ("7", 8124, (35.6928, 139.7227), "曙橋駅"),
        ("7", 8124, (35.6768, 139.7372), "赤坂見附駅"),
        ("7", 8124, (35.6948, 139.6926), "西新宿駅"),
        ("7", 8102, (35.6898, 139.6917), "東京都庁"),
        ("7", 8102, (35.6848, 139.7085), "新宿御苑"),
        ("7", 8102, (35.6805, 139.7282), "迎賓館"),
        ("7", 8102, (35.6840, 139.7322), "上智大学"),
        ("7", 8103, (35.6778, 139.7140), "国立競技場"),
        ("7", 8103, (35.6760, 139.7178), "明治神宮外苑"),
        ("7", 8103, (35.6902, 139.6888), "新宿中央公園"),
        ("7", 8103, (35.6930, 139.7090), "①"),
        ("7", 8103, (35.6915, 139.7030), "③"),
        ("7", 8103, (35.6945, 139.7075), "②"),
    ]))
    return G


def rst_line():
    return bytearray(b" " * (RST_LINE - 2)) + bytearray(CRLF)


def make_sheet10000():
    lines = []
    l0 = rst_line()
    put(l0, 0, "M")
    put(l0, 2, RST_MESH)
    put(l0, 30, "10000")
    lines.append(l0)
    l1 = rst_line()
    put(l1, 0, num(0, 7) + num(0, 7) + num(Q_HEIGHT, 7) + num(Q_WIDTH, 7))
    lines.append(l1)
    lines.append(rst_line())

    groups = rst_groups()
    n_items = 0
    for gseq, (gcode, items) in enumerate(groups, 1):
        body = []
        n_pts = 0
        for iseq, item in enumerate(items, 1):
            kind, code = item[0], item[1]
            h = rst_line()
            put(h, 1, kind)
            put(h, 2, num(code, 4))
            put(h, 6, num(iseq, 5))
            if kind == "2":
                pts = item[2]
                m = (len(pts) + 5) // 6
                put(h, 27, num(len(pts), 4))
                put(h, 31, num(m, 4))
                body.append(h)
                for i in range(0, len(pts), 6):
                    cl = rst_line()
                    for k, (X, Y) in enumerate(pts[i:i + 6]):
                        put(cl, 14 * k, num(X, 7) + num(Y, 7))
                    body.append(cl)
                n_pts += len(pts)
            elif kind == "7":
                (lat, lon), text = item[2], item[3]
                X, Y = q_xy(lat, lon)
                put(h, 35, num(X, 7))
                put(h, 42, num(Y, 7))
                body.append(h)
                t = rst_line()
                data = text.encode("cp932")
                assert len(data) <= 62, text
                put(t, 0, num(len(text), 4))
                put(t, 20, data)
                body.append(t)
            else:
                body.append(h)
        g = rst_line()
        put(g, 2, gcode)
        put(g, 18, num(len(items), 5))
        put(g, 33, num(len(body), 5))
        put(g, 48, num(gseq, 5))
        put(g, 58, num(n_pts, 5))
        lines.append(g)
        lines.extend(body)
        n_items += len(items)
    data = b"".join(bytes(l) for l in lines)
    assert all(len(l) == RST_LINE for l in lines)
    return data, len(groups), n_items


# ---------------------------------------------------------------------------

def generate(data_dir, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    tile = DemTile(os.path.join(data_dir, DEM_FILE))
    mesh1 = ((42, 0, 0), (142, 0, 0), (42, 40, 0), (143, 0, 0))
    sheets = {}
    sheets[MEM_NAME], rows_mem = make_grid(
        tile, "634255", 200, ((42, 25, 0), (142, 37, 30), (42, 30, 0), (142, 45, 0)))
    assert rows_mem == 200
    sheets[SEM_NAME], rows_sem = make_grid(tile, "6342", 320, mesh1)
    sheets[TEM_NAME], rows_tem = make_grid(tile, "6342", 80, mesh1)
    sheets[MBY_NAME], n_lines, n_names, _ = make_boundary(os.path.join(data_dir, COAST_FILE))
    sheets[RST_NAME], n_groups, n_items = make_sheet10000()
    for name in OUTPUTS:
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(sheets[name])
    return {
        MEM_NAME: "200 rows",
        SEM_NAME: "%d of 320 rows" % rows_sem,
        TEM_NAME: "%d of 80 rows" % rows_tem,
        MBY_NAME: "64 cells, %d lines, %d names" % (n_lines, n_names),
        RST_NAME: "%d groups, %d items" % (n_groups, n_items),
    }


def main(argv):
    ap = argparse.ArgumentParser(description="Generate the bundled sample sheets.")
    ap.add_argument("--data", default=DEFAULT_DATA, help="source data directory (default: %(default)s)")
    ap.add_argument("--out", default=DEFAULT_OUT, help="output directory (default: %(default)s)")
    ap.add_argument("--check", action="store_true",
                    help="regenerate into a temporary directory and compare with --out")
    args = ap.parse_args(argv)

    if args.check:
        with tempfile.TemporaryDirectory() as tmp:
            generate(args.data, tmp)
            bad = [n for n in OUTPUTS
                   if not os.path.exists(os.path.join(args.out, n))
                   or not filecmp.cmp(os.path.join(tmp, n), os.path.join(args.out, n), shallow=False)]
        for n in bad:
            print("differs: %s" % os.path.join(args.out, n))
        if bad:
            return 1
        print("samples up to date")
        return 0

    info = generate(args.data, args.out)
    for name in OUTPUTS:
        size = os.path.getsize(os.path.join(args.out, name))
        print("%-22s %8d bytes  %s" % (name, size, info[name]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
