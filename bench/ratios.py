#!/usr/bin/env python3
"""Prints throughput ratios of benchmark pairs named X and its anchor.

A benchmark named BM_<Thing><Variant> is compared with its anchor when the
anchor table below names it; the ratio says how many times faster ours is.
"""
import json
import sys

# ours -> anchor
PAIRS = {
    "BM_OutputRecordWriter": "BM_OutputRecordGenericJson",
}


def main(path):
    with open(path) as f:
        runs = {b["name"]: b for b in json.load(f)["benchmarks"]}
    for ours, anchor in PAIRS.items():
        if ours in runs and anchor in runs:
            a, b = runs[ours], runs[anchor]
            mbps = a.get("bytes_per_second", 0) / 1e6
            ratio = b["real_time"] / a["real_time"]
            print(f"{ours}: {mbps:.0f} MB/s, {ratio:.1f}x {anchor}")


if __name__ == "__main__":
    main(sys.argv[1])
