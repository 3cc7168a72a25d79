"""Adjacent grid sheets mosaicked by gdalbuildvrt through the TESK plugin.

Four 80-point sheets of first-level meshes in a 2 x 2 block. Neighbours share
their edge points (each sheet's corner points lie on its corners), so the
mosaic is 159 points a side and every point's height is known from its place
in the block alone. One sheet leaves out the row on its shared edge: there the
mosaic must show its neighbour's heights, not no-data, whether that sheet
lies under its neighbours or on top of them (where the mosaic must see
through its no-data points).

gdallocationinfo reads complex doubles, and a VRT of GDAL 3.6 compares its
sources' no-data values only for real buffer types, so the points are asked
of the mosaic with the incomplete sheet at the bottom."""

import math
import os
import struct
import unittest
import zipfile

from osgeo import gdal

import teskgdal as kit

gdal.UseExceptions()

N = 80
STEP = N - 1
SIZE = 2 * STEP + 1


def tenths(col, row):
    """The height at a point of the whole block, in tenths of a metre, from
    its column (west to east) and row (south to north)."""
    return 100 + col * 37 + row * 11


# (mesh, column and row of the sheet in the block, south, west)
SHEETS = (("6342", 0, 0, 42.0, 142.0), ("6343", 1, 0, 42.0, 143.0),
          ("6442", 0, 1, 42 + 40 / 60, 142.0), ("6443", 1, 1, 42 + 40 / 60, 143.0))
# The north-east sheet leaves out its south row, the row it shares with the
# south-east sheet.
ABSENT = ("6443", 0)


class Mosaic(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = kit.TempDir()
        cls.paths = []
        for mesh, sc, sr, south, west in SHEETS:
            def height(x, y, sc=sc, sr=sr, mesh=mesh):
                if (mesh, y) == ABSENT:
                    return None
                return tenths(sc * STEP + x, sr * STEP + y)
            data = kit.grid_sheet(mesh, N, south, west, south + 40 / 60, west + 1, height)
            cls.paths.append(cls.tmp.file(mesh + ".tem", data))
        # The sheet with the absent row is the last: on top, or first: below.
        cls.top = cls.tmp.file("top.vrt")
        kit.run("gdalbuildvrt", "-q", cls.top, *cls.paths)
        cls.bottom = cls.tmp.file("bottom.vrt")
        kit.run("gdalbuildvrt", "-q", cls.bottom, cls.paths[-1], *cls.paths[:-1])

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_sheets_open_through_the_driver(self):
        for path in self.paths:
            with self.subTest(path=os.path.basename(path)):
                self.assertEqual(kit.gdalinfo_json(path)["driverShortName"], "TESK")

    def test_one_mosaic_with_the_heights_of_every_point(self):
        for vrt in (self.top, self.bottom):
            with self.subTest(vrt=os.path.basename(vrt)):
                self.check_mosaic(vrt)

    def check_mosaic(self, vrt):
        ds = gdal.Open(vrt)
        self.assertEqual((ds.RasterXSize, ds.RasterYSize), (SIZE, SIZE))
        gt = ds.GetGeoTransform()
        self.assertAlmostEqual(gt[0] + gt[1] / 2, 142.0, delta=1e-12)
        self.assertAlmostEqual(gt[3] + gt[5] / 2, 42 + 80 / 60, delta=1e-12)
        band = ds.GetRasterBand(1)
        self.assertEqual(band.GetNoDataValue(), kit.NO_DATA_FLOAT)
        heights = struct.unpack("%df" % (SIZE * SIZE), band.ReadRaster())
        wrong = []
        for r in range(SIZE):
            row = SIZE - 1 - r
            for col in range(SIZE):
                want = struct.unpack("f", struct.pack("f", tenths(col, row) * 0.1))[0]
                if heights[r * SIZE + col] != want:
                    wrong.append((col, row, heights[r * SIZE + col], want))
        self.assertEqual(wrong[:10], [], "%d points differ" % len(wrong))

    def test_gdallocationinfo_at_the_sheet_edges(self):
        # Points on the shared edges and corners of the block, by latitude
        # and longitude.
        dlon, dlat = 1 / STEP, (40 / 60) / STEP
        points = [(col, row) for col in (0, STEP - 1, STEP, STEP + 1, SIZE - 1)
                  for row in (0, STEP - 1, STEP, STEP + 1, SIZE - 1)]
        stdin = "".join("%.17g %.17g\n" % (142 + col * dlon, 42 + row * dlat) for col, row in points)
        out = kit.run("gdallocationinfo", "-valonly", "-geoloc", self.bottom, stdin=stdin).split()
        self.assertEqual(len(out), len(points))
        for (col, row), text in zip(points, out):
            self.assertAlmostEqual(float(text), tenths(col, row) * 0.1, delta=1e-4, msg="point %d,%d" % (col, row))


class DemMosaic(unittest.TestCase):
    """The meshes of a DEM ZIP, each opened on its own and mosaicked by
    gdalbuildvrt, make the grid the loader merges from the ZIP: every cell,
    along the meshes' shared edges and in the gap where a mesh is missing."""

    def test_meshes_mosaic_into_the_zips_grid(self):
        tmp = kit.TempDir()
        self.addCleanup(tmp.cleanup)
        zip_path = kit.sample("hokkaido-634233-dem5a.zip")
        with zipfile.ZipFile(zip_path) as z:
            meshes = [tmp.file(name, z.read(name)) for name in sorted(z.namelist())]
        self.assertGreater(len(meshes), 1)
        vrt = tmp.file("dem.vrt")
        kit.run("gdalbuildvrt", "-q", vrt, *meshes)
        mosaic, merged = gdal.Open(vrt), gdal.Open(zip_path)
        self.assertEqual(merged.GetDriver().ShortName, "TESK")
        self.assertEqual((mosaic.RasterXSize, mosaic.RasterYSize), (merged.RasterXSize, merged.RasterYSize))
        for a, b in zip(mosaic.GetGeoTransform(), merged.GetGeoTransform()):
            self.assertAlmostEqual(a, b, delta=1e-12)
        self.assertTrue(mosaic.GetSpatialRef().IsSame(merged.GetSpatialRef()))
        n = merged.RasterXSize * merged.RasterYSize
        got = struct.unpack("%df" % n, mosaic.GetRasterBand(1).ReadRaster())
        want = struct.unpack("%df" % n, merged.GetRasterBand(1).ReadRaster())
        wrong = [i for i in range(n) if not (got[i] == want[i] or (math.isnan(got[i]) and math.isnan(want[i])))]
        self.assertEqual(wrong[:10], [], "%d cells differ" % len(wrong))
        self.assertTrue(any(math.isnan(v) for v in want), "the missing mesh left no gap")


if __name__ == "__main__":
    unittest.main()
