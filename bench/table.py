#!/usr/bin/env python3
"""Pairs "CASE/ours" with every "CASE/ref-WHAT" of the same run and prints
medians, their spread and the ratio of the medians.

Each benchmark program runs every case several times in random order (Google
Benchmark's repetitions with random interleaving), so a reference and ours
share the machine's slow and fast moments. The spread is the interquartile
range of the repetitions as a share of the median; the ratio's range is the
worst and best pairing of the quartiles (ours p25 / ref p75 .. ours p75 /
ref p25), so a ratio whose range crosses a target says the run cannot tell.
A case that reported an error, or a program that wrote none of its cases,
makes the table fail.
"""
import json
import statistics
import sys


def quantile(values, q):
    values = sorted(values)
    if len(values) == 1:
        return values[0]
    pos = q * (len(values) - 1)
    lo = int(pos)
    hi = min(lo + 1, len(values) - 1)
    return values[lo] + (values[hi] - values[lo]) * (pos - lo)


def case_name(name):
    """The name without the suffix Google Benchmark adds for real-time cases."""
    return name[:-len("/real_time")] if name.endswith("/real_time") else name


def load(path):
    """Times in ms per benchmark name, in first-seen order, and the errors."""
    with open(path) as f:
        data = json.load(f)
    times, order, errors = {}, [], []
    for b in data.get("benchmarks", []):
        if b.get("run_type") == "aggregate":
            continue
        name = case_name(b.get("run_name", b["name"]))
        if b.get("error_occurred"):
            errors.append(f"{name}: {b.get('error_message', 'error')}")
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
        if name not in times:
            times[name] = []
            order.append(name)
        times[name].append(b["real_time"] * scale)
    # Random interleaving shuffles the runs; the table keeps the registered
    # order, which run.sh lists next to the results (NAME.list).
    listing = path[:-len(".json")] + ".list" if path.endswith(".json") else None
    try:
        with open(listing) as f:
            registered = [case_name(line.strip()) for line in f if line.strip()]
        order.sort(key=lambda n: registered.index(n) if n in registered else len(registered))
    except (OSError, TypeError):
        order.sort()
    return times, order, errors


def spread(values):
    med = statistics.median(values)
    return 100.0 * (quantile(values, 0.75) - quantile(values, 0.25)) / med if med > 0 else 0.0


def main(paths):
    rows, errors = [], []
    reps = 0
    for path in paths:
        times, order, errs = load(path)
        errors += errs
        reps = max([reps] + [len(v) for v in times.values()])
        for name in order:
            case, _, who = name.rpartition("/")
            if who != "ours":
                continue
            ours = times[name]
            refs = [n for n in order if n.startswith(case + "/ref-")]
            if not refs:
                rows.append((case, ours, "-", None))
            for ref in refs:
                rows.append((case, ours, ref[len(case) + 5:], times[ref]))
    print(f"medians of {reps} interleaved repetitions; spread = interquartile range / median")
    print(f"{'case':40} {'ours ms':>9} {'spread':>7} {'reference':>22} {'ref ms':>9} {'spread':>7} "
          f"{'ratio':>6} {'ratio range':>13}")
    for case, ours, what, ref in rows:
        om = statistics.median(ours)
        if ref is None:
            print(f"{case:40} {om:9.3f} {spread(ours):6.1f}% {'-':>22} {'-':>9} {'-':>7} {'-':>6} {'-':>13}")
            continue
        rm = statistics.median(ref)
        lo = quantile(ours, 0.25) / quantile(ref, 0.75)
        hi = quantile(ours, 0.75) / quantile(ref, 0.25)
        print(f"{case:40} {om:9.3f} {spread(ours):6.1f}% {what:>22} {rm:9.3f} {spread(ref):6.1f}% "
              f"{om / rm:6.2f} {lo:6.2f}-{hi:<6.2f}")
    if errors:
        print("\nFAILED cases:", file=sys.stderr)
        for e in errors:
            print("  " + e, file=sys.stderr)
        return 1
    if not rows:
        print("no cases ran", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
