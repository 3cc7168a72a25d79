#!/usr/bin/env python3
"""Whole-process timings of tesk against GDAL's command-line tools, in one run.

  bench/whole_process.py [--tesk build/tesk] [--rounds 15] [--batch-rounds 5]
                         [--before OLD/tesk] [--scaling] [--hyperfine]

Pairs (ours first, the reference second, the ratio is ours / reference):
  info            tesk info SHEET.mem             vs gdalinfo SHEET.mem
  render 1000x800 tesk render SHEET.mem --size 1000x800 -o OUT.png
                                                  vs gdaldem color-relief IN.tif RAMP OUT.png -of PNG,
                                                     IN.tif the sheet resampled once to 1000x800
                                                     (gdal_translate -outsize, not timed)
  render 3840x2160 the same at 3840x2160
  batch           tesk render --outdir DIR --format png 100 copies of the sheet, on all cores
                                                  vs the same with -j 1

Every command runs once untimed, then ROUNDS times; each round runs all the
commands in a fresh random order, so ours and its reference share the
machine's slow and fast moments. The table gives the medians, the spread
(interquartile range / median), the ratio of the medians and its range over
the quartiles, and the CPU time (user + system) of each command. Before
timing, the outputs are checked: every command succeeds, the two PNGs of a
render pair have the same size, our render gives the same file as render -j 1,
and the batch writes the same 100 files
with -j 1 as on all cores. --scaling adds the batch on 2, 4 and 8 threads,
the batch writing onto tmpfs (no disk waits), a batch of one file against
`tesk --version` (a process that loads and exits, doing nothing) and a
breakdown of where the all-core batch's time goes, and the same 100 files as
one -j 1 process per core at once, each over its share (what the machine
gives this work on every core); --before TESK adds each
tesk command (and `tesk --version`, the start-up alone) against the same
command of an earlier build, and the earlier
build's own batch against its -j 1 (on disk, and on tmpfs with --scaling),
so both ratios come from the same rounds. With --hyperfine
the pairs are also run through hyperfine (Debian's package), one command
after the other as it does, for a second opinion.
"""
import argparse
import json
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def quantile(values, q):
    values = sorted(values)
    pos = q * (len(values) - 1)
    lo = int(pos)
    hi = min(lo + 1, len(values) - 1)
    return values[lo] + (values[hi] - values[lo]) * (pos - lo)


def run(argv, env):
    """Wall and CPU seconds of one run; raises when the command fails. A list
    of commands runs them all at once: the wall time until the last ends and
    the CPU time of all."""
    if isinstance(argv[0], list):
        start = time.perf_counter()
        procs = [subprocess.Popen(a, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env) for a in argv]
        cpu = 0.0
        for a, proc in zip(argv, procs):
            _, status, usage = os.wait4(proc.pid, 0)
            cpu += usage.ru_utime + usage.ru_stime
            err = proc.stderr.read().decode(errors="replace")
            proc.stderr.close()
            proc.returncode = os.waitstatus_to_exitcode(status)
            if proc.returncode != 0:
                raise RuntimeError(f"{' '.join(a)} failed ({proc.returncode}): {err.strip()}")
        return time.perf_counter() - start, cpu
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise RuntimeError(f"{' '.join(argv)} failed ({proc.returncode}): {err.strip()}")
    return wall, usage.ru_utime + usage.ru_stime


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        raise RuntimeError(f"{path} is not a PNG")
    return struct.unpack(">II", head[16:24])


def ramp_file(path):
    """The full-colour ramp of the colour map: 256 bands over 0 .. 4000 m."""
    with open(path, "w") as f:
        for i in range(256):
            if i < 64:
                rgb = (0, 4 * i, 255)
            elif i < 128:
                rgb = (0, 255, 511 - 4 * i)
            elif i < 192:
                rgb = (4 * i - 512, 255, 0)
            else:
                rgb = (255, 1023 - 4 * i, 0)
            f.write(f"{(i + 0.5) * 4000.0 / 256.0:.6f} {rgb[0]} {rgb[1]} {rgb[2]}\n")
        f.write("nv 255 255 255\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--tesk", default=os.path.join(ROOT, "build", "tesk"))
    ap.add_argument("--sheet", default=os.path.join(ROOT, "samples", "hokkaido-634255.mem"))
    ap.add_argument("--rounds", type=int, default=15)
    ap.add_argument("--batch-rounds", type=int, default=5)
    ap.add_argument("--batch-files", type=int, default=100)
    ap.add_argument("--hyperfine", action="store_true", help="also run every pair through hyperfine")
    ap.add_argument("--before", help="an earlier build's tesk: also time each tesk command against it")
    ap.add_argument("--scaling", action="store_true",
                    help="also time the batch with -j 2, 4 and 8 and writing onto tmpfs (/dev/shm), "
                    "to see where the time of many cores goes")
    args = ap.parse_args()

    for tool in ("gdalinfo", "gdaldem", "gdal_translate"):
        if not shutil.which(tool):
            sys.exit(f"whole_process: {tool} not found (make deps installs gdal-bin)")
    if not os.access(args.tesk, os.X_OK):
        sys.exit(f"whole_process: {args.tesk} not found; build first")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    cores = os.cpu_count() or 1
    load_before = os.getloadavg()
    tmp = tempfile.mkdtemp(prefix="tesk-whole-")
    cleanup = [tmp]
    try:
        ramp = os.path.join(tmp, "ramp.txt")
        ramp_file(ramp)
        sheet = os.path.join(tmp, os.path.basename(args.sheet))
        shutil.copy(args.sheet, sheet)

        pairs = [("info", [args.tesk, "info", sheet], ["gdalinfo", sheet], "gdalinfo", args.rounds)]
        for w, h in ((1000, 800), (3840, 2160)):
            tif = os.path.join(tmp, f"sheet_{w}x{h}.tif")
            subprocess.run(["gdal_translate", "-q", "-outsize", str(w), str(h), "-r", "nearest", sheet, tif],
                           check=True)
            ours = [args.tesk, "render", sheet, "--size", f"{w}x{h}", "-o", os.path.join(tmp, f"ours_{w}x{h}.png")]
            ref = ["gdaldem", "color-relief", "-q", "-of", "PNG", "-nearest_color_entry", tif, ramp,
                   os.path.join(tmp, f"gdal_{w}x{h}.png")]
            pairs.append((f"render_png_{w}x{h}", ours, ref, "gdaldem color-relief", args.rounds))

        batch_in = os.path.join(tmp, "batch")
        os.mkdir(batch_in)
        files = []
        for i in range(args.batch_files):
            path = os.path.join(batch_in, f"sheet{i:03d}{os.path.splitext(sheet)[1]}")
            shutil.copy(sheet, path)
            files.append(path)
        out_all, out_one = os.path.join(tmp, "out_all"), os.path.join(tmp, "out_one")
        os.mkdir(out_all)
        os.mkdir(out_one)
        batch = [args.tesk, "render", "--outdir", out_all, "--format", "png"]
        pairs.append((f"batch_{len(files)}_files", batch + files,
                      [args.tesk, "render", "--outdir", out_one, "--format", "png", "-j", "1"] + files, "-j 1",
                      args.batch_rounds))
        if args.scaling:
            # The same batch writing onto a RAM file system, where the
            # writer's fsync before each rename costs next to nothing: the
            # difference is the time spent waiting for the disk.
            if os.path.isdir("/dev/shm"):
                shm = tempfile.mkdtemp(prefix="tesk-whole-", dir="/dev/shm")
                cleanup.append(shm)
                shm_all, shm_one = os.path.join(shm, "all"), os.path.join(shm, "one")
                os.mkdir(shm_all)
                os.mkdir(shm_one)
                pairs.append((f"batch_{len(files)}_files_tmpfs",
                              [args.tesk, "render", "--outdir", shm_all, "--format", "png"] + files,
                              [args.tesk, "render", "--outdir", shm_one, "--format", "png", "-j", "1"] + files,
                              "-j 1 (tmpfs)", args.batch_rounds))
            # The same files as one -j 1 process per core, all at once, each
            # over its share: what the machine gives this very work on every
            # core (its caches and memory shared, as the batch's threads share
            # them), with no thread of one process in another's way.
            out_procs = os.path.join(tmp, "out_procs")
            os.mkdir(out_procs)
            pairs.append((f"batch_{len(files)}_files_vs_procs", batch + files,
                          [[args.tesk, "render", "--outdir", out_procs, "--format", "png", "-j", "1"] + files[k::cores]
                           for k in range(cores)], f"{cores} -j 1 processes", args.batch_rounds))
            for n in (2, 4, 8):
                if n < cores:
                    pairs.append((f"batch_{len(files)}_files_j{n}", batch + ["-j", str(n)] + files,
                                  [args.tesk, "render", "--outdir", out_one, "--format", "png", "-j", "1"] + files,
                                  "-j 1", args.batch_rounds))
            # The same files drawn one pixel large: next to no work per file,
            # so what is left is the batch's own cost on all cores (its
            # threads made, started, joined, the process's exit) against
            # that of -j 1.
            out_tiny, out_tiny_one = os.path.join(tmp, "out_tiny"), os.path.join(tmp, "out_tiny_one")
            os.mkdir(out_tiny)
            os.mkdir(out_tiny_one)
            pairs.append((f"batch_{len(files)}_files_1x1",
                          [args.tesk, "render", "--outdir", out_tiny, "--format", "png", "--size", "1x1"] + files,
                          [args.tesk, "render", "--outdir", out_tiny_one, "--format", "png", "--size", "1x1", "-j",
                           "1"] + files, "-j 1", args.batch_rounds))
            # The fixed cost of a process (loading, start-up, exit) and of a
            # batch of one file, for the breakdown.
            out_single = os.path.join(tmp, "out_single")
            os.mkdir(out_single)
            pairs.append(("batch_1_file", [args.tesk, "render", "--outdir", out_single, "--format", "png", "-j", "1",
                                           files[0]], [args.tesk, "--version"], "tesk --version", args.rounds))

        if args.before:
            # The same commands with an earlier build, writing elsewhere:
            # after / before in the same rounds.
            out_before = os.path.join(tmp, "out_before")
            os.mkdir(out_before)

            def earlier(argv):
                return [args.before] + [out_before if a == out_all else a.replace("ours_", "before_") for a in argv[1:]]

            for name, ours, _, _, n in list(pairs):
                if ours[0] == args.tesk and not name.endswith(
                        ("_tmpfs", "_j2", "_j4", "_j8", "_1_file", "_vs_procs", "_1x1")):
                    pairs.append((f"{name}_vs_before", ours, earlier(ours), "the earlier build", n))
            # The start-up alone: a process that loads and exits.
            pairs.append(("version_vs_before", [args.tesk, "--version"], [args.before, "--version"],
                          "the earlier build", args.rounds))
            # The earlier build's batch on all cores against its own -j 1,
            # writing into folders of its own.
            before_one = os.path.join(tmp, "before_one")
            os.mkdir(before_one)
            pairs.append((f"before_batch_{len(files)}_files",
                          [args.before, "render", "--outdir", out_before, "--format", "png"] + files,
                          [args.before, "render", "--outdir", before_one, "--format", "png", "-j", "1"] + files,
                          "earlier -j 1", args.batch_rounds))
            if args.scaling and os.path.isdir("/dev/shm"):
                for sub in ("before_all", "before_one"):
                    os.mkdir(os.path.join(shm, sub))
                pairs.append((f"before_batch_{len(files)}_files_tmpfs",
                              [args.before, "render", "--outdir", os.path.join(shm, "before_all"), "--format",
                               "png"] + files,
                              [args.before, "render", "--outdir", os.path.join(shm, "before_one"), "--format",
                               "png", "-j", "1"] + files, "earlier -j 1 (tmpfs)", args.batch_rounds))

        # Untimed first runs, and the checks of what they wrote.
        for _, ours, ref, _, _ in pairs:
            run(ours, env)
            run(ref, env)
        for w, h in ((1000, 800), (3840, 2160)):
            ours_png = os.path.join(tmp, f"ours_{w}x{h}.png")
            a, b = png_size(ours_png), png_size(os.path.join(tmp, f"gdal_{w}x{h}.png"))
            if a != (w, h) or b != (w, h):
                sys.exit(f"whole_process: CHECK FAILED: PNG sizes {a} (ours) and {b} (gdaldem), wanted {(w, h)}")
            # The paint on all cores gives the file of a paint on one thread.
            one_png = os.path.join(tmp, f"one_{w}x{h}.png")
            run([args.tesk, "render", sheet, "--size", f"{w}x{h}", "-j", "1", "-o", one_png], env)
            with open(ours_png, "rb") as fa, open(one_png, "rb") as fb:
                if fa.read() != fb.read():
                    sys.exit(f"whole_process: CHECK FAILED: render at {w}x{h} differs from render -j 1")
        names_all, names_one = sorted(os.listdir(out_all)), sorted(os.listdir(out_one))
        if len(names_all) != len(files) or names_all != names_one:
            sys.exit(f"whole_process: CHECK FAILED: the batch wrote {len(names_all)} files on all cores and "
                     f"{len(names_one)} with -j 1, wanted {len(files)} of the same names")
        if args.scaling and sorted(os.listdir(out_procs)) != names_one:
            sys.exit("whole_process: CHECK FAILED: the -j 1 processes did not write the batch's files")
        for name in names_all:
            with open(os.path.join(out_all, name), "rb") as fa, open(os.path.join(out_one, name), "rb") as fb:
                if fa.read() != fb.read():
                    sys.exit(f"whole_process: CHECK FAILED: {name} differs between all cores and -j 1")
            if args.scaling:
                with open(os.path.join(out_procs, name), "rb") as fa, open(os.path.join(out_one, name), "rb") as fb:
                    if fa.read() != fb.read():
                        sys.exit(f"whole_process: CHECK FAILED: {name} differs between the -j 1 processes and -j 1")
            if args.before:
                with open(os.path.join(out_one, name), "rb") as fa, \
                        open(os.path.join(tmp, "before_one", name), "rb") as fb:
                    if fa.read() != fb.read():
                        sys.exit(f"whole_process: CHECK FAILED: {name} differs from the earlier build's")

        # Interleaved rounds: every command of every pair once per round, in
        # a fresh random order.
        wall = {(p[0], who): [] for p in pairs for who in ("ours", "ref")}
        cpu = {key: [] for key in wall}
        rounds = max(p[4] for p in pairs)
        for r in range(rounds):
            jobs = [(p[0], who, argv) for p in pairs if r < p[4] for who, argv in (("ours", p[1]), ("ref", p[2]))]
            random.shuffle(jobs)
            for name, who, argv in jobs:
                w, c = run(argv, env)
                wall[(name, who)].append(w * 1e3)
                cpu[(name, who)].append(c * 1e3)

        load = ", ".join(f"{a:.1f}/{b:.1f}" for a, b in zip(load_before, os.getloadavg()))
        print(f"load average (1, 5, 15 min) before/after: {load}")
        print(f"whole process, {cores} cores; medians of {args.rounds} interleaved rounds "
              f"({args.batch_rounds} for the batch); spread = interquartile range / median")
        print(f"{'case':32} {'ours ms':>9} {'spread':>7} {'cpu ms':>9} {'reference':>21} {'ref ms':>9} "
              f"{'spread':>7} {'cpu ms':>9} {'ratio':>6} {'ratio range':>13}")
        for name, ours, ref, what, _ in pairs:
            o, f = wall[(name, "ours")], wall[(name, "ref")]
            om, fm = statistics.median(o), statistics.median(f)
            osp = 100.0 * (quantile(o, 0.75) - quantile(o, 0.25)) / om
            fsp = 100.0 * (quantile(f, 0.75) - quantile(f, 0.25)) / fm
            lo, hi = quantile(o, 0.25) / quantile(f, 0.75), quantile(o, 0.75) / quantile(f, 0.25)
            print(f"{name:32} {om:9.1f} {osp:6.1f}% {statistics.median(cpu[(name, 'ours')]):9.1f} {what:>21} "
                  f"{fm:9.1f} {fsp:6.1f}% {statistics.median(cpu[(name, 'ref')]):9.1f} {om / fm:6.2f} "
                  f"{lo:6.2f}-{hi:<6.2f}")
        def med(name, who):
            return statistics.median(wall[(name, who)])

        name = f"batch_{len(files)}_files"
        one = med(name, "ref")
        allc = med(name, "ours")
        cpu_all = statistics.median(cpu[(name, "ours")])
        print(f"batch: {one / allc:.1f}x faster on {cores} cores than -j 1 (ideal {cores}x); "
              f"cpu on all cores {cpu_all:.0f} ms vs {statistics.median(cpu[(name, 'ref')]):.0f} ms with -j 1, "
              f"so {100.0 * cpu_all / (allc * cores):.0f}% of the cores' time was spent working")
        for suffix, where in (("", "on disk"), ("_tmpfs", "on tmpfs")):
            for prefix, who in (("", "this build"), ("before_", "the earlier build")):
                key = f"{prefix}batch_{len(files)}_files{suffix}"
                if (key, "ours") in wall and (prefix or suffix):
                    print(f"batch {where}, {who}: {med(key, 'ref'):.0f} ms with -j 1, {med(key, 'ours'):.0f} ms "
                          f"on all cores: {med(key, 'ref') / med(key, 'ours'):.1f}x")

        if args.scaling:
            # What the machine can give a job of `cores` independent pure
            # compute processes right now (other users' work takes the rest):
            # the best a batch could reach in this run.
            spin = ["sh", "-c", "i=0; while [ $i -lt 100000 ]; do i=$((i+1)); done"]
            one, many = [], []
            for _ in range(args.batch_rounds):
                one.append(run(spin, env)[0])
                start = time.perf_counter()
                procs = [subprocess.Popen(spin) for _ in range(cores)]
                for p in procs:
                    p.wait()
                many.append(time.perf_counter() - start)
            got = cores * statistics.median(one) / statistics.median(many)
            print(f"machine: {cores} pure compute processes ran {got:.1f}x the work of one in the same time "
                  f"(the most any batch could gain in this run)")
            j1, procs = med(name, "ref"), med(f"{name}_vs_procs", "ref")
            print(f"this work as {cores} -j 1 processes at once, each over its share of the files: {procs:.1f} ms, "
                  f"{j1 / procs:.1f}x the -j 1 batch (the batch on all cores: {j1 / allc:.1f}x; "
                  f"{med(f'{name}_vs_procs', 'ours'):.1f} ms in those rounds)")

            # Where the all-core batch's time goes: a process that does
            # nothing costs `fixed`; each file costs what -j 1 spends beyond
            # that, per file; spread over the cores the machine gives, that
            # is the batch's floor. The rest is waiting (the last files, the
            # disk, locks).
            fixed = med("batch_1_file", "ref")
            first = med("batch_1_file", "ours") - fixed
            per_file = (med(name, "ref") - fixed) / len(files)
            floor = fixed + per_file * len(files) / got
            print(f"where the time goes: a process that loads and exits takes {fixed:.1f} ms; a batch of one "
                  f"file {first:.1f} ms more; -j 1 {per_file:.2f} ms per file; so on the {got:.1f} cores this "
                  f"run gave, the floor is {fixed:.1f} + {per_file * len(files) / got:.1f} = {floor:.1f} ms "
                  f"against {allc:.1f} ms measured ({allc - floor:.1f} ms above it); "
                  f"the fixed part alone caps the ratio at {med(name, 'ref') / (fixed + per_file * len(files) / cores):.1f}x "
                  f"on {cores} idle cores")
            # The batch's own cost on all cores, from the 1x1 pictures: the
            # same files, threads and commits (each file still made durable
            # and named), next to no drawing. The batch can be no faster than
            # that, nor than the floor above: the larger of the two bounds it.
            tiny = f"{name}_1x1"
            tiny_all, tiny_one = med(tiny, "ours"), med(tiny, "ref")
            best = max(tiny_all, floor)
            print(f"the batch's own cost on all cores (the same files drawn 1x1: threads, commits, exit): "
                  f"{tiny_all:.1f} ms ({tiny_one:.1f} ms with -j 1); with the floor, the best this run allowed is "
                  f"{best:.1f} ms, {med(name, 'ref') / best:.1f}x the -j 1 batch, against {allc:.1f} ms measured")

        if args.hyperfine:
            if not shutil.which("hyperfine"):
                sys.exit("whole_process: hyperfine not found (apt-get install hyperfine)")
            print("\nhyperfine (each command's runs one after the other):")
            for name, ours, ref, what, n in pairs:
                if isinstance(ref[0], list):
                    continue  # several processes at once: not one command
                out = os.path.join(tmp, f"{name}.json")
                subprocess.run(["hyperfine", "-N", "--style", "none", "--warmup", "1", "--runs", str(n),
                                "--export-json", out, subprocess.list2cmdline(ours), subprocess.list2cmdline(ref)],
                               check=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                with open(out) as f:
                    res = json.load(f)["results"]
                om, fm = res[0]["median"] * 1e3, res[1]["median"] * 1e3
                print(f"{name:32} ours {om:9.1f} ms  {what} {fm:9.1f} ms  ratio {om / fm:.2f}")
    finally:
        for path in cleanup:
            shutil.rmtree(path, ignore_errors=True)


if __name__ == "__main__":
    main()
