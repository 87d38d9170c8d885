#!/usr/bin/env python3
"""Prints throughput ratios of benchmark pairs named X and its anchor.

A benchmark named BM_<Thing><Variant> is compared with its anchor when the
anchor table below names it (one anchor or a list of them); the ratio says
how many times faster ours is.
"""
import json
import sys

# ours -> anchor
PAIRS = {
    "BM_OutputRecordWriter": "BM_OutputRecordGenericJson",
    # A tool call through the client against the same exchange on bare pipes.
    "BM_McpToolCall/min_time:2.000/real_time": "BM_McpRawPipeRoundTrip/min_time:2.000/real_time",
    # A session's road against the bare pty drain (the limit) and tmux.
    "BM_SessionPipeline/iterations:3/manual_time": [
        "BM_SessionDrain/iterations:3/manual_time",
        "BM_SessionTmux/iterations:3/manual_time",
    ],
    # Bounded readers against the JSON library's own parse (at least 0.5x).
    "BM_JsonReadMcpReplyLargest/iterations:3": "BM_JsonPlainMcpReplyLargest/iterations:3",
    "BM_JsonReadSmallObjects/min_time:1.000": "BM_JsonPlainSmallObjects/min_time:1.000",
    # Repository status against git's own (below 1 means slower than git).
    "BM_ChangesStatusCold/min_time:3.000": "BM_GitProgramStatus/min_time:3.000",
    "BM_GitStatusCold/min_time:3.000": "BM_GitProgramStatus/min_time:3.000",
    "BM_ChangesStatusUntracked/min_time:3.000": "BM_GitProgramStatusUntracked/min_time:3.000",
    "BM_SessionHostPipeline/iterations:3/manual_time": [
        "BM_SessionDrain/iterations:3/manual_time",
        "BM_SessionTmux/iterations:3/manual_time",
    ],
}


def main(path):
    with open(path) as f:
        runs = {b["name"]: b for b in json.load(f)["benchmarks"]}
    for ours, anchors in PAIRS.items():
        for anchor in [anchors] if isinstance(anchors, str) else anchors:
            if ours in runs and anchor in runs:
                a, b = runs[ours], runs[anchor]
                if a.get("error_occurred") or b.get("error_occurred"):
                    continue
                ratio = b["real_time"] / a["real_time"]
                if "bytes_per_second" in a:
                    rate = f"{a['bytes_per_second'] / 1e6:.0f} MB/s"
                else:
                    rate = f"{a.get('items_per_second', 0):.0f}/s"
                print(f"{ours}: {rate}, {ratio:.2f}x {anchor}")


if __name__ == "__main__":
    main(sys.argv[1])
