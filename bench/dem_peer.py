#!/usr/bin/env python3
"""A DEM converter of the kind users run today, the peer `tesk convert` is
measured against: ElementTree for the XML, numpy for the grid, GDAL's Python
bindings for the GeoTIFF.

    dem_peer.py IN.xml|IN.zip OUT.tif

Every DEM XML (of a ZIP, in name order) is parsed whole; the meshes are
placed on the lattice of the first by their envelopes, later meshes winning
where they overlap; -9999 and "データなし" are no data (NaN); the GeoTIFF is
Float32, LZW, pixel is area, in the datum the srsName names.
"""
import sys
import xml.etree.ElementTree as ET
import zipfile

import numpy as np
from osgeo import gdal, osr

GML = "{http://www.opengis.net/gml/3.2}"
EPSG = {"fguuid:jgd2000.bl": 4612, "fguuid:jgd2011.bl": 6668}


def parse(data):
    root = ET.fromstring(data)
    env = root.find(".//" + GML + "Envelope")
    south, west = map(float, env.find(GML + "lowerCorner").text.split())
    north, east = map(float, env.find(GML + "upperCorner").text.split())
    low = [int(v) for v in root.find(".//" + GML + "GridEnvelope/" + GML + "low").text.split()]
    high = [int(v) for v in root.find(".//" + GML + "GridEnvelope/" + GML + "high").text.split()]
    width, height = high[0] - low[0] + 1, high[1] - low[1] + 1
    start = root.find(".//" + GML + "startPoint")
    sx, sy = (int(v) for v in start.text.split()) if start is not None else (low[0], low[1])
    text = root.find(".//" + GML + "tupleList").text or ""
    values = []
    for line in text.strip().splitlines():
        kind, value = line.strip().split(",")
        values.append(np.nan if kind == "データなし" else float(value))
    cells = np.full(width * height, np.nan)
    first = (sy - low[1]) * width + (sx - low[0])
    cells[first:first + len(values)] = values
    cells[cells == -9999.0] = np.nan
    return {"srs": env.get("srsName"), "south": south, "west": west, "north": north, "east": east,
            "width": width, "height": height, "cells": cells.reshape(height, width)}


def read_meshes(path):
    if zipfile.is_zipfile(path):
        with zipfile.ZipFile(path) as z:
            names = sorted(n for n in z.namelist() if n.lower().endswith(".xml"))
            return [parse(z.read(n)) for n in names]
    with open(path, "rb") as f:
        return [parse(f.read())]


def merge(meshes):
    first = meshes[0]
    dx = (first["east"] - first["west"]) / first["width"]
    dy = (first["north"] - first["south"]) / first["height"]
    west = min(m["west"] for m in meshes)
    south = min(m["south"] for m in meshes)
    east = max(m["east"] for m in meshes)
    north = max(m["north"] for m in meshes)
    width = int(round((east - west) / dx))
    height = int(round((north - south) / dy))
    grid = np.full((height, width), np.nan)
    for m in meshes:
        col = int(round((m["west"] - west) / dx))
        row = int(round((north - m["north"]) / dy))
        part = grid[row:row + m["height"], col:col + m["width"]]
        have = ~np.isnan(m["cells"])
        part[have] = m["cells"][have]
    return grid, (west, (east - west) / width, 0.0, north, 0.0, -(north - south) / height), first["srs"]


def main():
    src, dst = sys.argv[1], sys.argv[2]
    grid, transform, srs_name = merge(read_meshes(src))
    height, width = grid.shape
    ds = gdal.GetDriverByName("GTiff").Create(dst, width, height, 1, gdal.GDT_Float32, ["COMPRESS=LZW"])
    ds.SetGeoTransform(transform)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(EPSG[srs_name])
    ds.SetProjection(srs.ExportToWkt())
    ds.SetMetadataItem("AREA_OR_POINT", "Area")
    band = ds.GetRasterBand(1)
    band.SetNoDataValue(float("nan"))
    band.WriteArray(grid.astype(np.float32))
    ds = None


if __name__ == "__main__":
    main()
