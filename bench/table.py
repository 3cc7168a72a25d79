#!/usr/bin/env python3
"""Pairs "CASE/ours" with every "CASE/ref-WHAT" of the same run and prints ratios."""
import json
import sys


def main(paths):
    rows = []
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        times = {}
        order = []
        for b in data.get("benchmarks", []):
            if b.get("run_type") == "aggregate":
                continue
            name = b["name"]
            scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
            times[name] = b["real_time"] * scale
            order.append(name)
        for name in order:
            case, _, who = name.rpartition("/")
            if who != "ours":
                continue
            refs = [n for n in order if n.startswith(case + "/ref-")]
            if not refs:
                rows.append((case, times[name], "-", None, None))
            for ref in refs:
                rows.append((case, times[name], ref[len(case) + 5:], times[ref], times[name] / times[ref]))
    print(f"{'case':48} {'ours ms':>10} {'reference':>22} {'ref ms':>10} {'ratio':>7}")
    for case, ours, what, ref, ratio in rows:
        if ref is None:
            print(f"{case:48} {ours:10.3f} {'-':>22} {'-':>10} {'-':>7}")
        else:
            print(f"{case:48} {ours:10.3f} {what:>22} {ref:10.3f} {ratio:7.2f}")


if __name__ == "__main__":
    main(sys.argv[1:])
