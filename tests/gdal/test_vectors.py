"""Boundary and 1:10000 sheets through ogrinfo and ogr2ogr with the TESK
plugin: layers, fields, counts, extents, every vertex and every label against
what the record walkers yield (tesk_sheet_dump), spatial filters, stable
feature ids and read-only access."""

import json
import os
import re
import shutil
import unittest

from osgeo import gdal, ogr

import teskgdal as kit

gdal.UseExceptions()

FIELDS = {
    ".mby": {"lines": ["category", "layer"], "labels": ["layer", "text", "field1", "field2", "field3"]},
    ".rst": {"lines": ["code", "layer"], "labels": ["code", "layer", "text"]},
}


def ext(path):
    return os.path.splitext(path)[1]


class VectorCases(unittest.TestCase):
    """Every vector sample, and each cut off inside a record (the walk yields
    what lies before the cut, and so must the driver)."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = kit.TempDir()
        cls.cases = [kit.sample(n) for n in kit.VECTOR_SAMPLES]
        for name, cut in (("tokyo-bay-5339.mby", 74 * 300 + 40), ("tokyo-533945-2.rst", 86 * 120 + 30)):
            with open(kit.sample(name), "rb") as f:
                cls.cases.append(cls.tmp.file("cut-" + name, f.read()[:cut]))
        cls.dump = {path: kit.SheetDump(path) for path in cls.cases}

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_ogrinfo_lists_layers_fields_counts_and_extents(self):
        for path in self.cases:
            with self.subTest(path=os.path.basename(path)):
                dump = self.dump[path]
                out = kit.run("ogrinfo", "-ro", "-so", "-al", path)
                self.assertIn("using driver `TESK' successful", out)
                layers = re.split(r"\nLayer name: ", out)[1:]
                self.assertEqual([block.split("\n", 1)[0] for block in layers], ["lines", "labels"])
                for block, name, geometry, count in ((layers[0], "lines", "Line String", len(dump.lines)),
                                                     (layers[1], "labels", "Point", len(dump.labels))):
                    self.assertIn("\nGeometry: %s\n" % geometry, block)
                    self.assertIn("\nFeature Count: %d\n" % count, block)
                    self.assertIn('ID["EPSG",4301]', block)
                    fields = re.findall(r"^(\w+): (Integer|String) ", block, re.M)
                    self.assertEqual([f for f, _ in fields], FIELDS[ext(path)][name])
                    extent = dump.extent(name)
                    if extent is None:
                        self.assertNotIn("\nExtent: ", block)
                    else:
                        x0, x1, y0, y1 = extent
                        self.assertIn("\nExtent: (%.6f, %.6f) - (%.6f, %.6f)\n" % (x0, y0, x1, y1), block)

    def test_ogr2ogr_copies_every_vertex_and_label(self):
        for path in self.cases:
            with self.subTest(path=os.path.basename(path)):
                dump = self.dump[path]
                out = self.tmp.file(os.path.basename(path) + ".gpkg")
                kit.run("ogr2ogr", "-f", "GPKG", out, path)
                ds = ogr.Open(out)
                self.assertEqual(ds.GetDriver().GetName(), "GPKG")
                code_field = "category" if ext(path) == ".mby" else "code"
                lines = [(f.GetField(code_field), f.GetField("layer") or "", f.GetGeometryRef().GetPoints())
                         for f in ds.GetLayerByName("lines")]
                self.assertEqual(lines, dump.lines)
                labels = ds.GetLayerByName("labels")
                got = []
                for f in labels:
                    code = 0 if ext(path) == ".mby" else f.GetField("code")
                    fields = [f.GetField(k) or "" for k in ("field1", "field2", "field3")] if code_field == "category" else []
                    got.append((code, f.GetField("layer") or "", f.GetGeometryRef().GetPoint_2D(), f.GetField("text") or "",
                                fields))
                self.assertEqual(got, dump.labels)
                self.assertEqual(ds.GetLayerByName("labels").GetSpatialRef().GetAuthorityCode(None), "4301")

    def test_labels_come_out_as_utf8(self):
        path = kit.sample("tokyo-533945-2.rst")
        out = self.tmp.file("labels.geojson")
        kit.run("ogr2ogr", "-f", "GeoJSON", out, path, "labels")
        with open(out, encoding="utf-8") as f:
            texts = [feature["properties"].get("text") for feature in json.load(f)["features"]]
        self.assertEqual(texts, [label[3] or None for label in self.dump[path].labels])
        # Half-width katakana and NEC extension characters decode.
        self.assertIn("東京ﾒﾄﾛ丸ﾉ内線", texts)
        self.assertTrue(any("⑳" in t for t in texts if t))

    def test_spatial_filters_are_honoured(self):
        for path in self.cases:
            with self.subTest(path=os.path.basename(path)):
                info = self.dump[path].info
                # The middle third of the sheet each way.
                w, s, e, n = info.west, info.south, info.east, info.north
                rect = (w + (e - w) / 3, s + (n - s) / 3, w + 2 * (e - w) / 3, s + 2 * (n - s) / 3)
                box = ogr.CreateGeometryFromWkt("POLYGON((%r %r,%r %r,%r %r,%r %r,%r %r))" % (
                    rect[0], rect[1], rect[2], rect[1], rect[2], rect[3], rect[0], rect[3], rect[0], rect[1]))
                out = self.tmp.file(os.path.basename(path) + ".spat.gpkg")
                kit.run("ogr2ogr", "-f", "GPKG", "-spat", *("%r" % v for v in rect), out, path)
                ds = ogr.Open(out)
                for layer, items in (("lines", self.dump[path].lines), ("labels", self.dump[path].labels)):
                    want = []
                    for item in items:
                        geometry = ogr.Geometry(ogr.wkbLineString if layer == "lines" else ogr.wkbPoint)
                        for lon, lat in (item[2] if layer == "lines" else [item[2]]):
                            geometry.AddPoint_2D(lon, lat)
                        if geometry.Intersects(box):
                            want.append(geometry.ExportToWkt())
                    got = [f.GetGeometryRef().ExportToWkt() for f in ds.GetLayerByName(layer)]
                    self.assertEqual(got, want, layer)
                    self.assertTrue(0 < len(got) < len(items) or not items, layer)

    def test_feature_ids_are_stable(self):
        for path in self.cases:
            with self.subTest(path=os.path.basename(path)):
                ds = gdal.OpenEx(path, gdal.OF_VECTOR)
                for name in ("lines", "labels"):
                    layer = ds.GetLayerByName(name)
                    first = [(f.GetFID(), f.ExportToJson()) for f in layer]
                    self.assertEqual([fid for fid, _ in first], list(range(1, len(first) + 1)))
                    # Again, backwards by id, and through a second opening.
                    self.assertEqual([(fid, layer.GetFeature(fid).ExportToJson()) for fid, _ in reversed(first)],
                                     list(reversed(first)))
                    ds2 = gdal.OpenEx(path, gdal.OF_VECTOR)  # held: a layer does not keep its dataset
                    again = ds2.GetLayerByName(name)
                    self.assertEqual([(f.GetFID(), f.ExportToJson()) for f in again], first)
                    self.assertIsNone(layer.GetFeature(len(first) + 1))

    def test_update_access_is_refused(self):
        path = self.tmp.file("update.mby")
        shutil.copyfile(kit.sample("tokyo-bay-5339.mby"), path)
        with self.assertRaises(RuntimeError) as ctx:
            gdal.OpenEx(path, gdal.OF_VECTOR | gdal.OF_UPDATE, allowed_drivers=["TESK"])
        self.assertIn("read-only", str(ctx.exception))
        # With SQL, ogrinfo asks for update first: it is told why not and
        # reads the sheet read-only.
        status, out = kit.run_status("ogrinfo", path, "-sql", "SELECT COUNT(*) FROM lines")
        self.assertEqual(status, 0, out)
        self.assertIn("read-only", out)
        self.assertIn("COUNT_* (Integer) = %d" % len(kit.SheetDump(path).lines), out)

    def test_a_raster_open_does_not_take_vector_sheets(self):
        status, out = kit.run_status("gdalinfo", kit.sample("tokyo-bay-5339.mby"))
        self.assertNotEqual(status, 0, out)


if __name__ == "__main__":
    unittest.main()
