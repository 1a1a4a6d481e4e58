#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Prints each benchmark against its baseline as ratios from the same run.

usage: bench_ratios.py RESULT.json...   (Google Benchmark's --benchmark_out files)

A time ratio above 1 is slower than the baseline; a rate ratio below 1 delivers fewer
items a second. Min and median are over the repetitions of each benchmark.
"""
import json
import statistics
import sys

# (benchmark, baseline, what is compared)
PAIRS = [
    ("BM_Reader_Lines/0", "BM_Baseline_Memchr/0", "time"),
    ("BM_Reader_Lines/0", "BM_Baseline_ByteLoop/0", "time"),
    ("BM_Reader_Lines/1", "BM_Baseline_Memchr/1", "time"),
    ("BM_Reader_Lines/1", "BM_Baseline_ByteLoop/1", "time"),
    ("BM_Reader_JsonRule/0", "BM_Baseline_Memchr/0", "time"),
    ("BM_Reader_JsonRule/1", "BM_Baseline_Memchr/1", "time"),
    ("BM_Reader_JsonLetterRule/0", "BM_Baseline_Memchr/0", "time"),
    ("BM_Reader_JsonLetterRule/1", "BM_Baseline_Memchr/1", "time"),
    ("drawFromText", "drawFromBytes", "rate"),
    ("numbersThroughTheRandomSource/local", "numbersThroughTheRandomSource/fixedBody", "rate"),
    ("batchesThroughTheRandomSource/local", "batchesThroughLibcurl/local", "rate"),
    ("batchesThroughTheRandomSource/local", "batchesThroughTheRandomSource/fixedBody", "rate"),
    ("batchesThroughTheRandomSource/fixedBody", "batchesThroughLibcurl/fixedBody", "rate"),
    ("batchesThroughTheRandomSource/tls", "batchesThroughLibcurl/tls", "rate"),
    # A mix of two services asks both at once: goal at most 1.1 times its slower source.
    ("batches/mixOfBoth", "batches/slowerSourceAlone", "time"),
]


def runs(paths):
    """Per benchmark (name without the min_time/real_time suffixes): its repetitions."""
    found = {}
    for path in paths:
        with open(path) as f:
            for b in json.load(f)["benchmarks"]:
                if b.get("run_type") != "iteration":
                    continue
                name = "/".join(p for p in b["run_name"].split("/")
                                if not p.startswith(("min_time:", "real_time")))
                found.setdefault(name, []).append(b)
    return found


def figure(run, kind):
    if kind == "rate":
        return run["items_per_second"]
    return run["real_time"] if "real_time" in run["run_name"] else run["cpu_time"]


def main(paths):
    found = runs(paths)
    for name, baseline, kind in PAIRS:
        if name not in found or baseline not in found:
            continue
        a = [figure(r, kind) for r in found[name]]
        b = [figure(r, kind) for r in found[baseline]]
        # Min of times is the best run; for rates the best run is the max.
        best = min if kind == "time" else max
        print(f"{name} / {baseline} ({kind}): best {best(a) / best(b):.2f}x, "
              f"median {statistics.median(a) / statistics.median(b):.2f}x "
              f"over {len(a)} and {len(b)} runs")


if __name__ == "__main__":
    main(sys.argv[1:])
