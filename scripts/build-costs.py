#!/usr/bin/env python3
"""Prints what a build tree's compile time went to, so a regression shows at a glance.

    scripts/build-costs.py [TREE] [--top N] [--trace N]

TREE defaults to build/release. The step times come from TREE/.ninja_log (the last run of each
output). --trace N compiles the N slowest sources of that log once more with clang-16
-ftime-trace (objects go to a scratch folder, the tree is left alone) and sums the traces: the
headers that cost the most to read, and the templates that cost the most to instantiate.
"""

import argparse
import collections
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile


def read_ninja_log(tree):
    path = os.path.join(tree, ".ninja_log")
    if not os.path.exists(path):
        sys.exit(f"build-costs: no {path}: build the tree first")
    steps = {}
    with open(path) as log:
        for line in log:
            if line.startswith("#"):
                continue
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 4:
                continue
            start, end, output = int(fields[0]), int(fields[1]), fields[3]
            steps[output] = (end - start) / 1000.0  # a later run of an output replaces the earlier
    return steps


def folder_of(output):
    # "Trelis/CMakeFiles/TrelisApp.dir/transitions/X.cpp.o" -> "TrelisApp"
    parts = output.split("/")
    for part in parts:
        if part.endswith(".dir"):
            return part[: -len(".dir")]
    return "links and other steps"


def print_steps(steps, top):
    compiles = {o: s for o, s in steps.items() if o.endswith(".o")}
    others = {o: s for o, s in steps.items() if not o.endswith(".o")}
    print(f"{len(steps)} steps: {sum(compiles.values()):.0f} s compiling {len(compiles)} sources, "
          f"{sum(others.values()):.0f} s in {len(others)} other steps (links, archives)")
    print(f"\nslowest {top} steps (s):")
    for output, seconds in sorted(steps.items(), key=lambda item: -item[1])[:top]:
        print(f"  {seconds:7.1f}  {output}")
    totals = collections.Counter()
    counts = collections.Counter()
    for output, seconds in compiles.items():
        totals[folder_of(output)] += seconds
        counts[folder_of(output)] += 1
    print("\ncompile time by target (s, sources, mean):")
    for target, seconds in totals.most_common():
        print(f"  {seconds:7.0f}  {counts[target]:4d}  {seconds / counts[target]:5.1f}  {target}")


def clang_command(entry, scratch, index):
    words = shlex.split(entry["command"])
    out = []
    skip = False
    for word in words[1:]:
        if skip:
            skip = False
            continue
        if word == "-o":
            skip = True
            continue
        if word in ("-Wno-maybe-uninitialized", "-Werror") or word.startswith("-fuse-ld"):
            continue
        out.append("-std=c++2b" if word == "-std=c++23" else word)
    # libstdc++ 12 offers <expected> only to compilers that announce C++20 concepts in full.
    return (["clang++-16", "-Wno-builtin-macro-redefined", "-Wno-macro-redefined",
             "-D__cpp_concepts=202002L", "-ftime-trace", "-ftime-trace-granularity=500", "-w"]
            + out + ["-o", os.path.join(scratch, f"{index}.o")])


def top_level(events):
    """Instantiation events not nested inside another one: their times add up without overlap."""
    events = sorted(events, key=lambda e: (e["ts"], -e["dur"]))
    kept, end = [], -1
    for event in events:
        if event["ts"] >= end:
            kept.append(event)
            end = event["ts"] + event["dur"]
    return kept


def short_template(name):
    # Groups instantiations by the template they come from: "std::vector<...>::push_back" -> "std::vector"
    for i, char in enumerate(name):
        if char == "<":
            return name[:i]
    return name[:80]


def trace(tree, steps, count):
    if not shutil.which("clang++-16"):
        sys.exit("build-costs: --trace needs clang++-16 (scripts/setup.sh installs it)")
    by_object = {}
    with open(os.path.join(tree, "compile_commands.json")) as f:
        for entry in json.load(f):
            words = shlex.split(entry["command"])
            if "-o" in words:
                by_object[words[words.index("-o") + 1]] = entry
    slowest = [o for o, _ in sorted(steps.items(), key=lambda item: -item[1]) if o in by_object][:count]
    headers = collections.Counter()
    templates = collections.Counter()
    phases = collections.Counter()
    with tempfile.TemporaryDirectory() as scratch:
        for index, output in enumerate(slowest):
            entry = by_object[output]
            print(f"tracing {entry['file']}", file=sys.stderr)
            result = subprocess.run(clang_command(entry, scratch, index), cwd=entry["directory"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            if result.returncode != 0:
                print(f"  clang failed: {result.stderr.strip().splitlines()[-1:]}", file=sys.stderr)
                continue
            with open(os.path.join(scratch, f"{index}.json")) as f:
                events = [e for e in json.load(f)["traceEvents"] if e.get("ph") == "X"]
            for event in events:
                if event["name"] in ("Frontend", "Backend"):
                    phases[event["name"]] += event["dur"] / 1e6
            for event in top_level([e for e in events if e["name"] == "Source"]):
                headers[event["args"]["detail"]] += event["dur"] / 1e6
            for event in top_level([e for e in events if e["name"] in ("InstantiateClass", "InstantiateFunction")]):
                templates[short_template(event["args"]["detail"])] += event["dur"] / 1e6
    print(f"\nclang-16 over the {len(slowest)} slowest sources: "
          + ", ".join(f"{name} {seconds:.1f} s" for name, seconds in phases.items()))
    print("\nheaders read first by those sources, with all they include (s):")
    for header, seconds in headers.most_common(10):
        print(f"  {seconds:7.2f}  {header}")
    print("\ntemplates instantiated (s):")
    for template, seconds in templates.most_common(10):
        print(f"  {seconds:7.2f}  {template}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("tree", nargs="?", default=os.path.join(os.path.dirname(__file__), "..", "build", "release"))
    parser.add_argument("--top", type=int, default=10)
    parser.add_argument("--trace", type=int, default=0, metavar="N")
    args = parser.parse_args()
    steps = read_ninja_log(args.tree)
    print_steps(steps, args.top)
    if args.trace:
        trace(args.tree, steps, args.trace)


if __name__ == "__main__":
    main()
