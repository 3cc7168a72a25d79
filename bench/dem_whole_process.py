#!/usr/bin/env python3
"""Whole processes on the national DEM: `tesk convert` against the Python
peer (bench/dem_peer.py: ElementTree + numpy + GDAL) on the same files.

  bench/dem_whole_process.py [--tesk build/tesk] [--rounds 7] [--inputs DIR] [--base OLD/tesk]

Pairs (ours first, the peer second; the ratio is peer / ours, the speed-up):
  dem10b   one DEM10B mesh (1125 x 750 cells), plain XML
  zip100   a ZIP of 100 DEM5A meshes (merged into 2250 x 1500 cells)

The inputs are tools/make_dem_samples.py --bench (written once into
BUILD/bench/dem-inputs). Before timing, both GeoTIFFs of each pair are read
with GDAL and must agree exactly: size, geotransform, EPSG code, pixel is
area, the no-data value (NaN), the compression (LZW: the peer asks GDAL for
it, as `tesk convert` writes it), every height (no data as NaN in both). Each round runs the commands in
a fresh random order; the table gives medians of the wall time, the spread
(interquartile range / median), and the medians of the CPU time (user +
system), which a busy machine disturbs less. The ratio's range is that of
the rounds' own ratios (each round times both), quartiles and extremes.

--base times an earlier build's `tesk convert` in the same rounds (its files
must be byte for byte ours): the speed-up of this build over it, measured
under the same load.
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def python_with_gdal():
    for exe in (sys.executable, "/usr/bin/python3"):
        if subprocess.run([exe, "-c", "from osgeo import gdal; import numpy"], capture_output=True).returncode == 0:
            return exe
    sys.exit("dem_whole_process: no Python with GDAL's bindings and numpy (python3-gdal, python3-numpy)")


def timed(argv):
    """Wall and CPU (user + system) seconds of one run."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("dem_whole_process: %s failed: %s" % (" ".join(argv), err))
    return wall, usage.ru_utime + usage.ru_stime


CHECK = r"""
import sys, numpy as np
from osgeo import gdal, osr
a, b = (gdal.Open(p) for p in sys.argv[1:3])
def epsg(ds):
    s = osr.SpatialReference(wkt=ds.GetProjection()); s.AutoIdentifyEPSG(); return s.GetAuthorityCode(None)
problems = []
if (a.RasterXSize, a.RasterYSize) != (b.RasterXSize, b.RasterYSize): problems.append("size")
if a.GetGeoTransform() != b.GetGeoTransform(): problems.append("geotransform %r vs %r" % (a.GetGeoTransform(), b.GetGeoTransform()))
if epsg(a) != epsg(b): problems.append("EPSG %s vs %s" % (epsg(a), epsg(b)))
if a.GetMetadataItem("AREA_OR_POINT") != "Area" or b.GetMetadataItem("AREA_OR_POINT") != "Area": problems.append("pixel is area")
na, nb = a.GetRasterBand(1).GetNoDataValue(), b.GetRasterBand(1).GetNoDataValue()
if na is None or nb is None or not (np.isnan(na) and np.isnan(nb)): problems.append("no data %r vs %r" % (na, nb))
ca, cb = (d.GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE") for d in (a, b))
if ca != cb: problems.append("compression %s vs %s" % (ca, cb))
x, y = a.GetRasterBand(1).ReadAsArray(), b.GetRasterBand(1).ReadAsArray()
if x.shape != y.shape or not np.array_equal(x, y, equal_nan=True):
    problems.append("heights: %d differ" % (np.sum(~((x == y) | (np.isnan(x) & np.isnan(y)))) if x.shape == y.shape else -1))
import os
print("; ".join(problems) if problems else "identical: %dx%d, EPSG:%s, %d no data (NaN); both %s, %d bytes ours, %d the peer's" % (x.shape[1], x.shape[0], epsg(a), int(np.isnan(x).sum()), ca, os.path.getsize(sys.argv[1]), os.path.getsize(sys.argv[2])))
sys.exit(1 if problems else 0)
"""


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tesk", default=os.path.join(ROOT, "build", "tesk"))
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--inputs")
    ap.add_argument("--base", help="an earlier build's tesk, timed in the same rounds")
    args = ap.parse_args()
    tesk = os.path.abspath(args.tesk)
    inputs = args.inputs or os.path.join(os.path.dirname(tesk), "bench", "dem-inputs")
    files = {"dem10b": os.path.join(inputs, "FG-GML-6342-34-DEM10B-20161001.xml"),
             "zip100": os.path.join(inputs, "dem5a-100.zip")}
    if not all(os.path.exists(f) for f in files.values()):
        subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make_dem_samples.py"), "--bench", inputs,
                        "--meshes", "100"], check=True)
    py = python_with_gdal()
    peer = os.path.join(ROOT, "bench", "dem_peer.py")
    out = tempfile.mkdtemp(prefix="tesk-dem-bench-")
    whos = ("ours", "peer", "base") if args.base else ("ours", "peer")
    commands = {}  # (case, who): (argv, output)
    for case, path in files.items():
        for who in whos:
            target = os.path.join(out, "%s-%s.tif" % (case, who))
            argv = [py, peer, path, target] if who == "peer" else \
                [tesk if who == "ours" else os.path.abspath(args.base), "convert", path, target]
            commands[(case, who)] = (argv, target)
    # The check, and one untimed run of each.
    for case in files:
        for who in whos:
            argv, target = commands[(case, who)]
            if os.path.exists(target):
                os.remove(target)
            timed(argv)
        ours_out, peer_out = commands[(case, "ours")][1], commands[(case, "peer")][1]
        check = subprocess.run([py, "-c", CHECK, ours_out, peer_out], capture_output=True, text=True)
        print("%-8s check: %s" % (case, check.stdout.strip() or check.stderr.strip()))
        if check.returncode != 0:
            sys.exit("dem_whole_process: CHECK FAILED for " + case)
        if args.base:
            with open(ours_out, "rb") as a, open(commands[(case, "base")][1], "rb") as b:
                if a.read() != b.read():
                    sys.exit("dem_whole_process: CHECK FAILED for %s: the base build's file differs" % case)
            print("%-8s check: the base build's file is byte for byte ours" % case)
    times = {key: [] for key in commands}
    for _ in range(args.rounds):
        runs = list(commands)
        random.shuffle(runs)
        for key in runs:
            argv, target = commands[key]
            if os.path.exists(target):
                os.remove(target)
            times[key].append(timed(argv))
    print("load average: %s on %d cores" % (open("/proc/loadavg").read().split()[:3], os.cpu_count()))
    print("%-8s %12s %8s %12s %8s %9s %10s %10s %9s" % ("case", "ours s", "spread", "peer s", "spread", "peer/ours",
                                                    "ours cpu", "peer cpu", "cpu ratio"))

    def spread(v):
        q = statistics.quantiles(v, n=4)
        return (q[2] - q[0]) / statistics.median(v)

    def ratio_range(num, den):
        r = sorted(n / d for n, d in zip(num, den))
        q = statistics.quantiles(r, n=4) if len(r) > 1 else [r[0]] * 3
        return "%.1f-%.1f (%.1f-%.1f)" % (q[0], q[2], r[0], r[-1])

    ranges = []
    for case in files:
        o = [w for w, _ in times[(case, "ours")]]
        p = [w for w, _ in times[(case, "peer")]]
        oc = statistics.median(c for _, c in times[(case, "ours")])
        pc = statistics.median(c for _, c in times[(case, "peer")])
        print("%-8s %12.4f %8.2f %12.4f %8.2f %9.1f %10.4f %10.4f %9.1f" %
              (case, statistics.median(o), spread(o), statistics.median(p), spread(p),
               statistics.median(p) / statistics.median(o), oc, pc, pc / oc))
        ranges.append("%-8s peer/ours per round: %s" % (case, ratio_range(p, o)))
        if args.base:
            b = [w for w, _ in times[(case, "base")]]
            bc = statistics.median(c for _, c in times[(case, "base")])
            ranges.append("%-8s base %.4f s (cpu %.4f): peer/base %.1f, base/ours %.1f, per round %s" %
                          (case, statistics.median(b), bc, statistics.median(p) / statistics.median(b),
                           statistics.median(b) / statistics.median(o), ratio_range(b, o)))
    for line in ranges:
        print(line)
    for f in os.listdir(out):
        os.remove(os.path.join(out, f))
    os.rmdir(out)


if __name__ == "__main__":
    main()
