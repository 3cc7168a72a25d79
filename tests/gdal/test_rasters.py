"""Grid sheets through GDAL's own tools with the TESK plugin: the driver GDAL
picks, the georeferencing and the heights, against `tesk info --grid`."""

import math
import os
import shutil
import struct
import unittest
import zipfile

from osgeo import gdal, osr

import teskgdal as kit

gdal.UseExceptions()


def float32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


class GridCases(unittest.TestCase):
    """Every grid sample, and a .sem cut off in the middle of a record (the
    points past the end of the data are no-data, as the viewer shows them)."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = kit.TempDir()
        with open(kit.sample("hokkaido-6342.sem"), "rb") as f:
            data = f.read()
        cut = 1011 + 1611 * 100 + 700
        cls.cases = [kit.sample(n) for n in kit.GRID_SAMPLES]
        cls.cases.append(cls.tmp.file("cut-6342.sem", data[:cut]))
        cls.info = {path: kit.TeskInfo(path) for path in cls.cases}

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_gdalinfo_gives_driver_corners_and_band(self):
        for path in self.cases:
            with self.subTest(path=os.path.basename(path)):
                info = self.info[path]
                js = kit.gdalinfo_json(path)
                self.assertEqual(js["driverShortName"], "TESK")
                self.assertEqual(js["size"], [info.width, info.height])
                srs = osr.SpatialReference(wkt=js["coordinateSystem"]["wkt"])
                self.assertEqual((srs.GetAuthorityName(None), srs.GetAuthorityCode(None)), ("EPSG", "4301"))
                # Pixel centres on the grid points: the corner pixels' centres
                # are the sheet's corners, their outer edges half a step out.
                dx = (info.east - info.west) / info.extent[0]
                dy = (info.north - info.south) / info.extent[1]
                corners = js["cornerCoordinates"]
                for key, lon, lat in (("upperLeft", info.west - dx / 2, info.north + dy / 2),
                                      ("lowerLeft", info.west - dx / 2, info.south - dy / 2),
                                      ("upperRight", info.east + dx / 2, info.north + dy / 2),
                                      ("lowerRight", info.east + dx / 2, info.south - dy / 2)):
                    # gdalinfo prints corners to 7 decimals.
                    self.assertAlmostEqual(corners[key][0], lon, places=7, msg=key)
                    self.assertAlmostEqual(corners[key][1], lat, places=7, msg=key)
                # The geotransform in full: the corner points' centres are the
                # bounds to the last bits.
                gt = js["geoTransform"]
                self.assertAlmostEqual(gt[0] + gt[1] / 2, info.west, delta=1e-12)
                self.assertAlmostEqual(gt[3] + gt[5] / 2, info.north, delta=1e-12)
                self.assertAlmostEqual(gt[0] + gt[1] * (info.width - 0.5), info.east, delta=1e-12)
                self.assertAlmostEqual(gt[3] + gt[5] * (info.height - 0.5), info.south, delta=1e-12)
                self.assertEqual(js["metadata"][""]["AREA_OR_POINT"], "Point")
                self.assertEqual(js["metadata"][""]["SHEET_KIND"], info.kind)
                self.assertEqual(js["metadata"][""]["MESH_CODE"], "634255" if path.endswith(".mem") else "6342")
                band, = js["bands"]
                self.assertEqual(band["type"], "Float32")
                # gdalinfo prints a Float32 band's value to float precision.
                self.assertEqual(float32(band["noDataValue"]), kit.NO_DATA_FLOAT)
                ds = gdal.Open(path)  # held: a band does not keep its dataset alive
                self.assertEqual(ds.GetRasterBand(1).GetNoDataValue(), kit.NO_DATA_FLOAT)
                self.assertEqual(band.get("unit"), "m")

    def test_gdallocationinfo_gives_the_heights_of_the_grid_points(self):
        for path in self.cases:
            with self.subTest(path=os.path.basename(path)):
                info = self.info[path]
                # Every 7th point both ways and the last row and column: the
                # sheet's edges, corners, absent rows and -9999 points all occur.
                xs = sorted(set(range(0, info.width, 7)) | {info.width - 1})
                ys = sorted(set(range(0, info.height, 7)) | {info.height - 1})
                points = [(x, y) for y in ys for x in xs]
                stdin = "".join("%.17g %.17g\n" % (info.lon(x), info.lat(y)) for x, y in points)
                out = kit.run("gdallocationinfo", "-valonly", "-geoloc", path, stdin=stdin).split()
                self.assertEqual(len(out), len(points))
                seen_no_data = False
                for (x, y), text in zip(points, out):
                    # Printed with 15 significant digits.
                    want = float32(info.grid[y][x])
                    self.assertAlmostEqual(float(text), want, delta=abs(want) * 1e-14 + 1e-12,
                                           msg="point %d,%d" % (x, y))
                    seen_no_data |= info.grid[y][x] == kit.NO_DATA
                if not path.endswith(".mem"):
                    self.assertTrue(seen_no_data, "the absent rows were not sampled")

    def test_gdal_translate_writes_the_grid_as_tesk_convert_does(self):
        for path in self.cases:
            with self.subTest(path=os.path.basename(path)):
                info = self.info[path]
                ours = self.tmp.file(os.path.basename(path) + ".translate.tif")
                theirs = self.tmp.file(os.path.basename(path) + ".convert.tif")
                # As `tesk convert` writes it: no .aux.xml beside the GeoTIFF.
                kit.run("gdal_translate", "-q", "--config", "GDAL_PAM_ENABLED", "NO", "-of", "GTiff", path, ours)
                kit.run(kit.TESK, "convert", path, theirs)
                a, b = gdal.Open(ours), gdal.Open(theirs)
                self.assertEqual(a.GetGeoTransform(), b.GetGeoTransform())
                self.assertTrue(a.GetSpatialRef().IsSame(b.GetSpatialRef()))
                self.assertEqual(a.GetMetadataItem("AREA_OR_POINT"), "Point")
                ba, bb = a.GetRasterBand(1), b.GetRasterBand(1)
                self.assertEqual(ba.GetNoDataValue(), bb.GetNoDataValue())
                self.assertEqual((ba.GetDescription(), ba.GetUnitType()), (bb.GetDescription(), bb.GetUnitType()))
                self.assertEqual(ba.DataType, gdal.GDT_Float32)
                raw = ba.ReadRaster()
                self.assertEqual(raw, bb.ReadRaster())
                heights = struct.unpack("%df" % (info.width * info.height), raw)
                for r in range(info.height):
                    y = info.height - 1 - r
                    row = heights[r * info.width:(r + 1) * info.width]
                    self.assertEqual(list(row), [float32(v) for v in info.grid[y]], msg="row %d" % r)


class DemCases(unittest.TestCase):
    """The national DEM: ZIPs of meshes, one mesh's XML, a mesh inside a ZIP
    through GDAL's /vsizip/ (its oracle the same mesh's XML on disk), and a
    ZIP as a /vsizip/ folder. The
    pixels are the DEM's cells, its corners the bounds, its datum the data's."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = kit.TempDir()
        cls.cases = [(kit.sample(n), kit.sample(n)) for n in kit.DEM_SAMPLES]
        # A ZIP of several meshes as GDAL's virtual folder, which is how QGIS
        # opens a .zip.
        cls.cases.append(("/vsizip/" + kit.sample("hokkaido-634233-dem5a.zip"), kit.sample("hokkaido-634233-dem5a.zip")))
        for name in kit.DEM_SAMPLES:
            with zipfile.ZipFile(kit.sample(name)) as z:
                entry = sorted(z.namelist())[0]
                xml = cls.tmp.file(entry, z.read(entry))
            cls.cases.append((xml, xml))
            cls.cases.append(("/vsizip/%s/%s" % (kit.sample(name), entry), xml))
        cls.info = {oracle: kit.TeskInfo(oracle) for _, oracle in cls.cases}

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_gdalinfo_gives_driver_datum_corners_and_band(self):
        for path, oracle in self.cases:
            with self.subTest(path=path):
                info = self.info[oracle]
                js = kit.gdalinfo_json(path)
                self.assertEqual(js["driverShortName"], "TESK")
                self.assertEqual(js["size"], [info.width, info.height])
                self.assertEqual(js["size"], [int(v) for v in info.fields["grid"].split()])
                srs = osr.SpatialReference(wkt=js["coordinateSystem"]["wkt"])
                self.assertEqual(srs.GetAuthorityCode(None), info.epsg)
                self.assertIn(info.epsg, ("6668", "4612"))
                corners = js["cornerCoordinates"]
                for key, lon, lat in (("upperLeft", info.west, info.north), ("lowerLeft", info.west, info.south),
                                      ("upperRight", info.east, info.north), ("lowerRight", info.east, info.south)):
                    self.assertAlmostEqual(corners[key][0], lon, places=7, msg=key)
                    self.assertAlmostEqual(corners[key][1], lat, places=7, msg=key)
                gt = js["geoTransform"]
                self.assertEqual(gt[0], info.west)
                self.assertAlmostEqual(gt[3], info.north, delta=1e-12)
                self.assertAlmostEqual(gt[0] + gt[1] * info.width, info.east, delta=1e-12)
                self.assertAlmostEqual(gt[3] + gt[5] * info.height, info.south, delta=1e-12)
                metadata = js["metadata"][""]
                self.assertEqual(metadata["AREA_OR_POINT"], "Area")
                self.assertEqual(metadata["SHEET_KIND"], "FT_DEM")
                self.assertEqual(metadata["MESH_CODE"].split(), info.fields["meshes"].split()[1:])
                band, = js["bands"]
                self.assertEqual(band["type"], "Float32")
                self.assertTrue(math.isnan(float(band["noDataValue"])))

    def test_gdallocationinfo_gives_the_heights_of_the_cells(self):
        for path, oracle in self.cases:
            with self.subTest(path=path):
                info = self.info[oracle]
                xs = sorted(set(range(0, info.width, 37)) | {info.width - 1})
                ys = sorted(set(range(0, info.height, 37)) | {info.height - 1})
                cells = [(x, y) for y in ys for x in xs]
                stdin = "".join("%.17g %.17g\n" % info.centre(x, y) for x, y in cells)
                out = kit.run("gdallocationinfo", "-valonly", "-geoloc", path, stdin=stdin).split()
                self.assertEqual(len(out), len(cells))
                gaps = 0
                for (x, y), text in zip(cells, out):
                    want = info.grid[y][x]
                    if math.isnan(want):
                        gaps += 1
                        self.assertTrue(math.isnan(float(text)), "cell %d,%d: %s" % (x, y, text))
                    else:
                        # tesk info prints two decimals, the band holds floats.
                        self.assertAlmostEqual(float(text), want, delta=0.0051, msg="cell %d,%d" % (x, y))
                self.assertLess(gaps, len(cells))


class Identification(unittest.TestCase):
    """The driver goes by the bytes, whatever the file is called, comes
    before JDEM (which also claims the grid sheets), and leaves other
    formats' files alone."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = kit.TempDir()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_names_do_not_matter(self):
        # Grids through gdalinfo, vector sheets through ogrinfo.
        for source, name in (("hokkaido-634255.mem", "A.MEM"), ("hokkaido-634255.mem", "b.Mem"),
                             ("hokkaido-6342.sem", "C.SEM"), ("hokkaido-6342.tem", "no-extension"),
                             ("hokkaido-6342.sem", "grid-named.rst"), ("hokkaido-6342.tem", "d.txt"),
                             ("hokkaido-634224-dem10b.zip", "DEM.ZIP"), ("hokkaido-634233-dem5a.zip", "dem.bin")):
            with self.subTest(name=name):
                path = self.tmp.file(name)
                shutil.copyfile(kit.sample(source), path)
                self.assertEqual(kit.gdalinfo_json(path)["driverShortName"], "TESK")
        for source, name in (("tokyo-bay-5339.mby", "E.MBY"), ("tokyo-bay-5339.mby", "boundary.sem"),
                             ("tokyo-533945-2.rst", "F.Rst"), ("tokyo-533945-2.rst", "sheet")):
            with self.subTest(name=name):
                path = self.tmp.file(name)
                shutil.copyfile(kit.sample(source), path)
                self.assertIn("using driver `TESK' successful", kit.run("ogrinfo", "-ro", "-so", path))

    def test_ahead_of_jdem(self):
        names = [gdal.GetDriver(i).ShortName for i in range(gdal.GetDriverCount())]
        self.assertIn("JDEM", names)
        self.assertLess(names.index("TESK"), names.index("JDEM"))

    def test_other_files_are_not_claimed(self):
        # A big-endian TIFF begins with "MM", which the viewer's loader would
        # take for a boundary sheet; text that begins with "M" neither.
        big = self.tmp.file("big-endian.tif")
        kit.run("gdal_translate", "-q", "-co", "ENDIANNESS=BIG", kit.sample("hokkaido-6342.tem"), big)
        self.assertEqual(kit.gdalinfo_json(big)["driverShortName"], "GTiff")
        # Neither does XML other than a DEM mesh's, nor a ZIP of other files.
        other_zip = self.tmp.file("other.zip")
        with zipfile.ZipFile(other_zip, "w") as z:
            z.writestr("roads.shp", b"\0" * 100)
            z.writestr("FG-GML-6342-24-DEM10B-20161001.xml", b"<x/>")
        self.assertNotEqual(kit.run_status("gdalinfo", other_zip)[0], 0)
        for name, data in (("text.mby", b"Makefile text that begins with M\n" * 10),
                           ("plain.xml", b'<?xml version="1.0"?>\n<kml xmlns="http://www.opengis.net/kml/2.2"/>\n'),
                           ("short.mem", b"6342"), ("empty.sem", b""),
                           ("no-corners.sem", b"6342       199720012001320320" + b"x" * 200)):
            with self.subTest(name=name):
                path = self.tmp.file(name, data)
                status, out = kit.run_status("gdalinfo", "-json", path)
                self.assertFalse(status == 0 and '"driverShortName":"TESK"' in out.replace(" ", ""), out)

    def test_update_access_is_refused(self):
        path = self.tmp.file("update.mem")
        shutil.copyfile(kit.sample("hokkaido-634255.mem"), path)
        with open(path, "rb") as f:
            before = f.read()
        gdal.ErrorReset()
        with self.assertRaises(RuntimeError) as ctx:
            gdal.OpenEx(path, gdal.OF_RASTER | gdal.OF_UPDATE, allowed_drivers=["TESK"])
        self.assertIn("read-only", str(ctx.exception))
        with open(path, "rb") as f:
            self.assertEqual(f.read(), before)

    def test_nothing_is_written_beside_a_sheet(self):
        # GDAL keeps statistics in a .aux.xml beside a file when its driver
        # lets it; a sheet's folder stays as it is.
        folder = os.path.join(self.tmp.path, "stats")
        os.mkdir(folder)
        path = os.path.join(folder, "sheet.sem")
        shutil.copyfile(kit.sample("hokkaido-6342.sem"), path)
        js = kit.gdalinfo_json(path, "-stats", "-hist")
        self.assertGreater(js["bands"][0]["maximum"], 0)
        self.assertEqual(os.listdir(folder), ["sheet.sem"])


if __name__ == "__main__":
    unittest.main()
