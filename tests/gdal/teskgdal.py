"""Shared kit of the GDAL driver tests: the programs under test and their
oracles, and small sheet fixtures written byte by byte.

The tests run GDAL's own tools (gdalinfo, gdallocationinfo, gdal_translate,
gdalbuildvrt, ogrinfo, ogr2ogr) with the plugin found through
GDAL_DRIVER_PATH, and compare what they print or write with what `tesk info`,
`tesk info --grid` and the record walkers (tesk_sheet_dump) say about the
same file."""

import json
import os
import re
import struct
import subprocess
import tempfile

TESK = os.environ["TESK_BINARY"]
SAMPLES = os.environ["TESK_SAMPLES_DIR"]
SHEET_DUMP = os.environ.get("TESK_SHEET_DUMP", "")

GRID_SAMPLES = ("hokkaido-634255.mem", "hokkaido-6342.sem", "hokkaido-6342.tem")
DEM_SAMPLES = ("hokkaido-634224-dem10b.zip", "hokkaido-634233-dem5a.zip")
VECTOR_SAMPLES = ("tokyo-bay-5339.mby", "tokyo-533945-2.rst")

NO_DATA = -999.9
# The no-data value of the Float32 band: the float nearest to NO_DATA.
NO_DATA_FLOAT = struct.unpack("f", struct.pack("f", NO_DATA))[0]


def sample(name):
    return os.path.join(SAMPLES, name)


def run(*cmd, stdin=None):
    """Runs a program; its standard output, or a failure showing stderr."""
    proc = subprocess.run([str(c) for c in cmd], input=stdin, capture_output=True, text=True)
    if proc.returncode != 0:
        raise AssertionError("%s exited with %d:\n%s%s" % (" ".join(map(str, cmd)), proc.returncode,
                                                          proc.stdout, proc.stderr))
    return proc.stdout


def run_status(*cmd):
    proc = subprocess.run([str(c) for c in cmd], capture_output=True, text=True)
    return proc.returncode, proc.stdout + proc.stderr


def gdalinfo_json(path, *extra):
    return json.loads(run("gdalinfo", "-json", *extra, path))


class TeskInfo:
    """What `tesk info FILE --grid` says: kind, extent, bounds and, for a
    grid, the heights (grid[y][x], y from the south)."""

    def __init__(self, path):
        lines = run(TESK, "info", path, "--grid").splitlines()
        fields = {}
        rows = []
        for line in lines:
            key, sep, value = line.partition(": ")
            if sep:
                fields.setdefault(key, value)
            else:
                rows.append([float(v) for v in line.split()])  # a DEM's gaps print as nan
        self.kind = fields["kind"]
        self.extent = tuple(int(v) for v in fields["extent"].split())
        self.south, self.west, self.north, self.east = (float(v) for v in fields["bounds"].split())
        rows.reverse()  # printed north row first
        self.grid = rows
        self.fields = fields
        # A DEM: its datum's EPSG code.
        datum = re.search(r"EPSG:(\d+)", fields.get("datum", ""))
        self.epsg = datum.group(1) if datum else "4301"

    @property
    def is_dem(self):
        return self.kind == "FT_DEM"

    @property
    def width(self):
        """Points, or a DEM's cells, a row."""
        return self.extent[0] if self.is_dem else self.extent[0] + 1

    @property
    def height(self):
        return self.extent[1] if self.is_dem else self.extent[1] + 1

    def centre(self, x, y):
        """Where the height of point or cell (x, y) lies: a grid point, or the
        centre of a DEM's cell."""
        if self.is_dem:
            return self.lon(x + 0.5), self.lat(y + 0.5)
        return self.lon(x), self.lat(y)

    def lon(self, x):
        return self.west + x * ((self.east - self.west) / self.extent[0])

    def lat(self, y):
        return self.south + y * ((self.north - self.south) / self.extent[1])


class SheetDump:
    """What the record walkers yield for a vector sheet (tesk_sheet_dump),
    placed in degrees by `tesk info`'s bounds as the viewer's readout places
    them: lon = west + x * ((east - west) / extent x), the same for lat.

    lines: (code, layer, [(lon, lat), ...]) for the lines of two points or
    more (a shorter one has no line geometry, so the driver leaves it out);
    labels: (code, layer, (lon, lat), text, fields)."""

    def __init__(self, path):
        info = TeskInfo(path)
        self.info = info
        self.lines = []
        self.labels = []
        self.short_lines = 0
        for row in run(SHEET_DUMP, path).splitlines():
            cells = row.split("\t")
            if cells[0] == "line":
                values = [int(v) for v in cells[4].split()]
                points = [(info.lon(values[i]), info.lat(values[i + 1])) for i in range(0, len(values), 2)]
                assert len(points) == int(cells[3])
                if len(points) < 2:
                    self.short_lines += 1
                    continue
                self.lines.append((int(cells[1]), cells[2], points))
            elif cells[0] == "label":
                x, y = (int(v) for v in cells[3].split())
                self.labels.append((int(cells[1]), cells[2], (info.lon(x), info.lat(y)), cells[4], cells[5:]))

    def extent(self, layer):
        """(min lon, max lon, min lat, max lat) of a layer's points; None for
        a layer without features."""
        if layer == "lines":
            points = [p for _, _, line in self.lines for p in line]
        else:
            points = [label[2] for label in self.labels]
        if not points:
            return None
        lons = [p[0] for p in points]
        lats = [p[1] for p in points]
        return min(lons), max(lons), min(lats), max(lats)


# ---------------------------------------------------------------------------
# Grid fixtures


def dms(deg):
    """Whole seconds of a corner as the header's DDDMMSS text."""
    s = int(round(deg * 3600))
    return "%03d%02d%02d" % (s // 3600, s // 60 % 60, s % 60)


def grid_sheet(mesh, n, south, west, north, east, height):
    """The bytes of a grid sheet of n points a side whose corner points lie on
    the sheet corners. height(x, y) gives tenths of a metre at point (x, y),
    y from the south, or None for a row the file leaves out (asked once a
    row, at x = 0)."""
    header = bytearray(b" " * 1011)
    header[0:len(mesh)] = mesh.encode("ascii")
    header[11:23] = b"199720012001"  # the dates JDEM recognises too
    header[23:29] = b"%03d%03d" % (n, n)
    header[29:57] = (dms(south) + dms(west) + dms(north) + dms(east)).encode("ascii")
    header[1009:1011] = b"\r\n"
    records = []
    for r in range(n):  # file row 0 is the north row
        y = n - 1 - r
        if height(0, y) is None:
            header[225 + r] = ord("0")
            continue
        header[225 + r] = ord("1")
        rec = b"%-6s%03d" % (mesh.encode("ascii"), r + 1)
        rec += b"".join(b"%5d" % height(x, y) for x in range(n)) + b"\r\n"
        records.append(rec)
    return bytes(header) + b"".join(records)


class TempDir:
    def __init__(self):
        self._dir = tempfile.TemporaryDirectory(prefix="tesk-gdal-")
        self.path = self._dir.name

    def file(self, name, data=None):
        path = os.path.join(self.path, name)
        if data is not None:
            with open(path, "wb") as f:
                f.write(data)
        return path

    def cleanup(self):
        self._dir.cleanup()
