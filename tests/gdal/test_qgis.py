"""Every sample opened in QGIS (its Python bindings, no window) through the
TESK plugin: valid layers with the right CRS, extent and feature count, and
heights sampled where `tesk info --grid` puts them."""

import math
import os
import shutil
import unittest

from qgis.core import QgsApplication, QgsPointXY, QgsRasterLayer, QgsVectorLayer

import teskgdal as kit

APP = None


def setUpModule():
    global APP
    QgsApplication.setPrefixPath("/usr", True)
    APP = QgsApplication([], False)
    APP.initQgis()


def tearDownModule():
    APP.exitQgis()


class Rasters(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Copies in a folder of their own, to see that QGIS leaves nothing
        # beside them (its statistics, say).
        cls.tmp = kit.TempDir()
        cls.paths = []
        for name in kit.GRID_SAMPLES + kit.DEM_SAMPLES:
            cls.paths.append(cls.tmp.file(name))
            shutil.copyfile(kit.sample(name), cls.paths[-1])

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_grids_open_as_raster_layers(self):
        for path in self.paths:
            with self.subTest(path=os.path.basename(path)):
                info = kit.TeskInfo(path)
                layer = QgsRasterLayer(path, os.path.basename(path))
                self.assertTrue(layer.isValid())
                provider = layer.dataProvider()
                self.assertIn("<td>TESK</td>", provider.htmlMetadata())
                self.assertEqual(layer.crs().authid(), "EPSG:" + info.epsg)
                self.assertEqual((layer.width(), layer.height()), (info.width, info.height))
                # The extent runs half a grid step beyond the corner points; a
                # DEM's cells tile its bounds.
                dx = 0 if info.is_dem else (info.east - info.west) / info.extent[0]
                dy = 0 if info.is_dem else (info.north - info.south) / info.extent[1]
                extent = layer.extent()
                for got, want in ((extent.xMinimum(), info.west - dx / 2), (extent.xMaximum(), info.east + dx / 2),
                                  (extent.yMinimum(), info.south - dy / 2), (extent.yMaximum(), info.north + dy / 2)):
                    self.assertAlmostEqual(got, want, delta=1e-9)
                # Heights at grid points: a corner, inside, and a no-data one.
                points = [(0, info.height - 1), (info.width // 3, info.height // 2), (info.width - 1, 0)]
                points += [(x, y) for y in range(info.height) for x in range(info.width)
                           if info.grid[y][x] == kit.NO_DATA or math.isnan(info.grid[y][x])][:1]
                for x, y in points:
                    value, ok = provider.sample(QgsPointXY(*info.centre(x, y)), 1)
                    if info.grid[y][x] == kit.NO_DATA or math.isnan(info.grid[y][x]):
                        self.assertFalse(ok, "point %d,%d is no-data" % (x, y))
                    else:
                        self.assertTrue(ok, "point %d,%d" % (x, y))
                        # tesk info prints a DEM's heights to two decimals.
                        self.assertAlmostEqual(value, info.grid[y][x], delta=0.0051 if info.is_dem else 1e-4,
                                               msg="point %d,%d" % (x, y))
                stats = provider.bandStatistics(1)
                self.assertGreater(stats.maximumValue, 0)
        self.assertEqual(sorted(os.listdir(self.tmp.path)), sorted(kit.GRID_SAMPLES + kit.DEM_SAMPLES))


class Vectors(unittest.TestCase):
    def test_vector_sheets_open_as_vector_layers(self):
        for name in kit.VECTOR_SAMPLES:
            path = kit.sample(name)
            dump = kit.SheetDump(path)
            for layer_name, items in (("lines", dump.lines), ("labels", dump.labels)):
                with self.subTest(path=name, layer=layer_name):
                    layer = QgsVectorLayer("%s|layername=%s" % (path, layer_name), layer_name, "ogr")
                    self.assertTrue(layer.isValid())
                    self.assertEqual(layer.dataProvider().storageType(), "TESK")
                    self.assertEqual(layer.crs().authid(), "EPSG:4301")
                    self.assertEqual(layer.featureCount(), len(items))
                    x0, x1, y0, y1 = dump.extent(layer_name)
                    extent = layer.extent()
                    for got, want in ((extent.xMinimum(), x0), (extent.xMaximum(), x1),
                                      (extent.yMinimum(), y0), (extent.yMaximum(), y1)):
                        self.assertAlmostEqual(got, want, delta=1e-12)
                    if layer_name == "labels":
                        texts = [f["text"] for f in layer.getFeatures()]
                        self.assertEqual([t if t else "" for t in texts], [label[3] for label in items])


if __name__ == "__main__":
    unittest.main()
