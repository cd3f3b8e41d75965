#!/usr/bin/env python3
"""Prints where a tree's last test run spent its time, so a slow test shows at a glance.

    scripts/test-costs.py [TREE] [--top N]

TREE defaults to build/release. The times come from the GoogleTest results each shard writes to
TREE/test-results/ (wall time per case, per suite and per shard). A case that waits for real
time (a child process, a socket) shows as a long wall time however little it computes.
"""

import argparse
import collections
import glob
import os
import sys
import xml.etree.ElementTree as ElementTree


def read_results(tree):
    files = sorted(glob.glob(os.path.join(tree, "test-results", "*.xml")))
    if not files:
        sys.exit(f"test-costs: no results under {tree}/test-results: run ctest in the tree first")
    cases, shards = [], []
    for path in files:
        try:
            root = ElementTree.parse(path).getroot()
        except ElementTree.ParseError:
            continue  # a shard that crashed leaves a partial file
        shards.append((float(root.get("time", 0)), os.path.basename(path)[:-4]))
        for suite in root.iter("testsuite"):
            for case in suite.iter("testcase"):
                if case.get("result", "completed") != "completed":
                    continue
                cases.append((float(case.get("time", 0)), suite.get("name") + "." + case.get("name")))
    return cases, shards


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("tree", nargs="?", default="build/release")
    parser.add_argument("--top", type=int, default=25)
    args = parser.parse_args()
    cases, shards = read_results(args.tree)

    total = sum(time for time, _ in cases)
    print(f"{len(cases)} cases, {total:.0f} s of wall time in all, {len(shards)} shards")
    print(f"\nslowest shards (the longest bounds the run however many jobs):")
    for time, name in sorted(shards, reverse=True)[: min(args.top, 10)]:
        print(f"  {time:8.1f} s  {name}")
    print(f"\nslowest cases:")
    for time, name in sorted(cases, reverse=True)[: args.top]:
        print(f"  {time:8.2f} s  {name}")
    suites = collections.Counter()
    for time, name in cases:
        suites[name.split(".")[0]] += time
    print(f"\nslowest suites:")
    for name, time in suites.most_common(min(args.top, 15)):
        print(f"  {time:8.1f} s  {name}")


if __name__ == "__main__":
    main()
