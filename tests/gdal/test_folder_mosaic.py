"""A folder of adjacent .mem sheets opened by `tesk info --grid` as one
mosaic gives, point for point, the heights gdalbuildvrt makes of the same
files read through the TESK plugin.

Four 200-point secondary-mesh sheets in a 2 x 2 block; neighbours share their
edge points. The sheets come in name order (which is not their position
order), the order that decides a shared point in both: a later sheet wins
where it has a height, and its absent row lets the earlier sheet's heights
show through, as a VRT's no-data lets the source below show."""

import os
import struct
import unittest

from osgeo import gdal

import teskgdal as kit

gdal.UseExceptions()

N = 200
STEP = N - 1
# (name, column and row of the sheet in the block); 5' by 7'30" each from
# 42°25' N 142°37'30" E.
SHEETS = (("a-ne.mem", 1, 1), ("b-sw.mem", 0, 0), ("c-se.mem", 1, 0), ("d-nw.mem", 0, 1))
# d-nw leaves out its south row, the row it shares with b-sw below it.
ABSENT = ("d-nw.mem", 0)


class FolderMosaic(unittest.TestCase):
    def test_folder_mosaic_equals_the_vrt_of_its_sheets(self):
        tmp = kit.TempDir()
        self.addCleanup(tmp.cleanup)
        folder = os.path.join(tmp.path, "sheets")
        os.mkdir(folder)
        paths = []
        for name, sc, sr in SHEETS:
            south = 42 + 25 / 60 + sr * 5 / 60
            west = 142 + 37.5 / 60 + sc * 7.5 / 60

            # Each sheet its own heights, so a shared point tells who won.
            def height(x, y, sc=sc, sr=sr, name=name):
                if (name, y) == ABSENT:
                    return None
                return 1000 + (sc * STEP + x) * 3 + (sr * STEP + y) * 7 + 10000 * "abcd".index(name[0])

            data = kit.grid_sheet("634255", N, south, west, south + 5 / 60, west + 7.5 / 60, height)
            path = os.path.join(folder, name)
            with open(path, "wb") as f:
                f.write(data)
            paths.append(path)
        info = kit.TeskInfo(folder)
        self.assertEqual(info.kind, "FT_GRID200")
        self.assertEqual(info.extent, (2 * STEP, 2 * STEP))
        vrt = tmp.file("block.vrt")
        kit.run("gdalbuildvrt", "-q", vrt, *sorted(paths))
        ds = gdal.Open(vrt)
        size = 2 * STEP + 1
        self.assertEqual((ds.RasterXSize, ds.RasterYSize), (size, size))
        gt = ds.GetGeoTransform()
        self.assertAlmostEqual(gt[0] + gt[1] / 2, info.west, delta=1e-12)
        self.assertAlmostEqual(gt[3] + gt[5] / 2, info.north, delta=1e-12)
        heights = struct.unpack("%df" % (size * size), ds.GetRasterBand(1).ReadRaster())
        wrong = []
        for r in range(size):
            y = size - 1 - r
            for x in range(size):
                want = struct.unpack("f", struct.pack("f", info.grid[y][x]))[0]
                if heights[r * size + x] != want:
                    wrong.append((x, y, heights[r * size + x], info.grid[y][x]))
        self.assertEqual(wrong[:10], [], "%d points differ" % len(wrong))
        # The shared row under d-nw's absent one holds b-sw's heights.
        self.assertAlmostEqual(info.grid[STEP][5], (1000 + 5 * 3 + STEP * 7 + 10000) * 0.1, delta=1e-9)


if __name__ == "__main__":
    unittest.main()
