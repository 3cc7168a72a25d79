#!/usr/bin/env python3
"""Build the national DEM samples (JPGIS GML) bundled in samples/ from the
public elevation tile kept next to the project (../shared/data by default).

    python3 tools/make_dem_samples.py            regenerate the ZIPs in samples/
    python3 tools/make_dem_samples.py --check    regenerate into memory and
                                                 compare every file inside the
                                                 ZIPs with samples/
    python3 tools/make_dem_samples.py --bench DIR [--meshes N]
                                                 write the benchmark inputs
                                                 (not committed) into DIR

Two samples, shaped like the agency's downloads:
- hokkaido-634224-dem10b.zip: one DEM10B mesh (secondary mesh 634224, 1125 x
  750 cells of 0.4"), an edge mesh on the Hidaka coast: its tuple list starts
  at the first land cell (a start point other than 0 0) and ends at the last.
- hokkaido-634233-dem5a.zip: five DEM5A meshes (tertiary meshes of 634233,
  225 x 150 cells of 0.2" each) along the same coast; the all-sea mesh
  63423335 between them is left out, as the agency leaves such meshes out.

Standard library only; every run writes the same bytes.
"""

import argparse
import importlib.util
import io
import os
import sys
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_DATA = os.path.normpath(os.path.join(ROOT, "..", "shared", "data"))
DEFAULT_OUT = os.path.join(ROOT, "samples")

# The opening Dataset element of the agency's files, with the name spaces and
# the schema location their downloads carry (readers such as the GDAL driver
# tell the format by its schema's name there); kept beside this script as the
# data it is.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "dem_dataset_start.xml"),
          encoding="utf-8") as _f:
    DATASET_START = _f.read().rstrip("\n")

DEM10B_ZIP = "hokkaido-634224-dem10b.zip"
DEM5A_ZIP = "hokkaido-634233-dem5a.zip"

SEA = "海水面"
LAND = "地表面"
NO_DATA = "データなし"

# A fixed time stamp, so the archives do not change from run to run.
ZIP_TIME = (2016, 10, 1, 0, 0, 0)


def load_tile(data_dir):
    found = importlib.util.spec_from_file_location("make_samples", os.path.join(ROOT, "tools", "make_samples.py"))
    mod = importlib.util.module_from_spec(found)
    found.loader.exec_module(mod)
    return mod.DemTile(os.path.join(data_dir, mod.DEM_FILE))


def mesh_xml(tile, mesh_code, product, south, west, north, east, width, height, dem_id):
    """One mesh's XML. Each value is the height at its cell's centre; cells
    outside the tile are no data, cells in the sea are sea. The tuple list
    runs from the first cell with a height to the last, as edge meshes do."""
    cells = []
    for j in range(height):
        lat = north - (j + 0.5) * (north - south) / height
        for i in range(width):
            lon = west + (i + 0.5) * (east - west) / width
            if not tile.covers(lat, lon):
                cells.append((NO_DATA, None))
                continue
            h = tile.height(lat, lon)
            cells.append((SEA, None) if h is None else (LAND, h))
    with_height = [k for k, (_, h) in enumerate(cells) if h is not None]
    if not with_height:
        return None
    first, last = with_height[0], with_height[-1]
    lines = []
    for kind, h in cells[first:last + 1]:
        lines.append("%s,-9999." % kind if h is None else "%s,%.2f" % (kind, h))
    start = "%d %d" % (first % width, first // width)
    return f"""<?xml version="1.0" encoding="utf-8" ?>
{DATASET_START}
<gml:description>基盤地図情報メタデータ ID=fmdid:15-3101</gml:description>
<gml:name>基盤地図情報ダウンロードデータ（GML版）</gml:name>
<DEM gml:id="{dem_id}">
<fid>fgoid:10-00200-15-6342-{mesh_code}</fid>
<lfSpanFr gml:id="{dem_id}-1"><gml:timePosition>2016-10-01</gml:timePosition></lfSpanFr>
<devDate gml:id="{dem_id}-2"><gml:timePosition>2016-10-01</gml:timePosition></devDate>
<orgGILvl>0</orgGILvl>
<orgMDId>H28DT012</orgMDId>
<type>{product}</type>
<mesh>{mesh_code}</mesh>
<coverage gml:id="{dem_id}-3">
<gml:boundedBy>
<gml:Envelope srsName="fguuid:jgd2011.bl">
<gml:lowerCorner>{south:.9f} {west:.9f}</gml:lowerCorner>
<gml:upperCorner>{north:.9f} {east:.9f}</gml:upperCorner>
</gml:Envelope>
</gml:boundedBy>
<gml:gridDomain>
<gml:Grid gml:id="{dem_id}-4" dimension="2">
<gml:limits>
<gml:GridEnvelope>
<gml:low>0 0</gml:low>
<gml:high>{width - 1} {height - 1}</gml:high>
</gml:GridEnvelope>
</gml:limits>
<gml:axisLabels>x y</gml:axisLabels>
</gml:Grid>
</gml:gridDomain>
<gml:rangeSet>
<gml:DataBlock>
<gml:rangeParameters>
<gml:QuantityList uom="DEM構成点"/>
</gml:rangeParameters>
<gml:tupleList>
{chr(10).join(lines)}
</gml:tupleList>
</gml:DataBlock>
</gml:rangeSet>
<gml:coverageFunction>
<gml:GridFunction>
<gml:sequenceRule order="+x-y">Linear</gml:sequenceRule>
<gml:startPoint>{start}</gml:startPoint>
</gml:GridFunction>
</gml:coverageFunction>
</coverage>
</DEM>
</Dataset>
""".encode("utf-8")


def secondary_corners(code):
    """South, west, north, east of a secondary mesh code like "634224"."""
    p, q, r, c = int(code[0:2]), int(code[2:4]), int(code[4]), int(code[5])
    south = p / 1.5 + r / 12.0
    west = 100 + q + c / 8.0
    return south, west, south + 1 / 12.0, west + 1 / 8.0


def tertiary_corners(code):
    """The same for a tertiary mesh code like "63423346" (row 4, column 6)."""
    south, west, _, _ = secondary_corners(code[:6])
    r, c = int(code[6]), int(code[7])
    south += r / 120.0
    west += c / 80.0
    return south, west, south + 1 / 120.0, west + 1 / 80.0


def dem10b_entries(tile, code="634224"):
    s, w, n, e = secondary_corners(code)
    xml = mesh_xml(tile, code, "10mメッシュ（標高）", s, w, n, e, 1125, 750, "DEM001")
    return [("FG-GML-%s-%s-DEM10B-20161001.xml" % (code[0:4], code[4:6]), xml)]


def dem5a_entries(tile, codes):
    out = []
    for k, code in enumerate(codes):
        s, w, n, e = tertiary_corners(code)
        xml = mesh_xml(tile, code, "5mメッシュ（標高）", s, w, n, e, 225, 150, "DEM%03d" % (k + 1))
        if xml is not None:
            out.append(("FG-GML-%s-%s-%s-DEM5A-20161001.xml" % (code[0:4], code[4:6], code[6:8]), xml))
    return out


# The coast south of Shizunai: rows 3 and 4, columns 5 to 7 of secondary
# mesh 634233; 63423335 is all sea and is left out.
DEM5A_CODES = ["63423345", "63423346", "63423347", "63423335", "63423336", "63423337"]


def zip_bytes(entries):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, ZIP_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, data, compresslevel=9)
    return buf.getvalue()


def build(tile):
    return {DEM10B_ZIP: dem10b_entries(tile), DEM5A_ZIP: dem5a_entries(tile, DEM5A_CODES)}


def bench_inputs(tile, out_dir, meshes):
    """Benchmark inputs: a DEM10B mesh as plain XML (secondary mesh 634234,
    nearly all land, so its tuple list is full), and a ZIP of `meshes` DEM5A
    meshes (the tertiary meshes of the same secondary mesh, row by row)."""
    os.makedirs(out_dir, exist_ok=True)
    name, xml = dem10b_entries(tile, "634234")[0]
    with open(os.path.join(out_dir, name), "wb") as f:
        f.write(xml)
    codes = []
    for sec in ("634234", "634235", "634244", "634245"):
        codes += ["%s%d%d" % (sec, r, c) for r in range(10) for c in range(10)]
    entries = dem5a_entries(tile, codes)[:meshes]
    zname = "dem5a-%d.zip" % len(entries)
    with open(os.path.join(out_dir, zname + ".part"), "wb") as f:
        f.write(zip_bytes(entries))
    os.replace(os.path.join(out_dir, zname + ".part"), os.path.join(out_dir, zname))
    print("wrote", name, "and", zname, "in", out_dir)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--data", default=DEFAULT_DATA)
    ap.add_argument("--out", default=DEFAULT_OUT)
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--bench", metavar="DIR")
    ap.add_argument("--meshes", type=int, default=100)
    args = ap.parse_args()
    tile = load_tile(args.data)
    if args.bench:
        bench_inputs(tile, args.bench, args.meshes)
        return 0
    ok = True
    for zname, entries in build(tile).items():
        path = os.path.join(args.out, zname)
        if args.check:
            with zipfile.ZipFile(path) as z:
                have = [(i.filename, z.read(i)) for i in z.infolist()]
            if have != entries:
                print("differs:", zname)
                ok = False
        else:
            with open(path, "wb") as f:
                f.write(zip_bytes(entries))
            print("wrote", path, "(%d meshes)" % len(entries))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
