#!/usr/bin/env python3
"""Lists the program's own functions that nothing in the programs references.

Builds Ambrel and its two helper programs unoptimised, one section per function, in a tree of its
own (build/unreached), then links each again with the project's libraries whole and lets the linker
drop every section nothing reaches from the program's start (--gc-sections). A function of the
application, the engine, the core or the item host that every program linking it dropped is
reached only from tests, or from nothing: it is listed, demangled and grouped by its source file,
unless scripts/unreached-reviewed.txt names it with the reason it is unreached on purpose. Exits
non-zero when anything unreviewed is listed, or when a reviewed entry is reached again (the list
then says more than is true).

What the check cannot see:
- inline functions and templates (emitted only where something uses them, as weak definitions):
  one nothing uses is never compiled at all, and one used only by an unreached function goes with
  it; the out-of-line function that uses it is what is listed;
- virtual functions: the class's vtable references each of them, so they stay while any
  constructor of the class is reached;
- functions reached only through a path the program never takes at run time: the linker keeps
  everything referenced, taken or not.

Usage: scripts/unreached.py [--tree DIR] [--no-build]
"""

import argparse
import collections
import concurrent.futures
import os
import re
import shlex
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
REVIEWED = ROOT / "scripts" / "unreached-reviewed.txt"
PROGRAMS = ["Ambrel", "AmbrelItems-Hidden", "AmbrelItems-AlwaysHidden"]
# The libraries whose functions are checked, by archive name: linked whole so that a source
# nothing references at all is dropped (and listed) rather than never read.
OWN_ARCHIVES = {"libTrelisApp.a", "libTrelisEngine.a", "libTrelisCore.a", "libItemHost.a"}
# Source folders of the functions listed (the platform layer and the simulated desktop are not).
OWN_FOLDERS = ("Trelis/", "TrelisEngine/", "core/", "ItemHost/", "AmbrelItems_Hidden/",
               "AmbrelItems_AlwaysHidden/")
BUILD_OPTIONS = [
    "-DCMAKE_BUILD_TYPE=Debug",
    "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -g1 -DNDEBUG",
    "-DCMAKE_CXX_FLAGS=-ffunction-sections -fdata-sections",
    "-DAMBREL_WERROR=ON",
    "-DAMBREL_BENCH=OFF",
]
REMOVED = re.compile(r"^removing unused section (.+):\((\.text\.[^)]+)\)$")
TEXT_PREFIXES = (".text.unlikely.", ".text.startup.", ".text.hot.", ".text.exit.", ".text.")


def run(command, **kwargs):
    return subprocess.run(command, check=True, text=True, **kwargs)


def link_command(tree, program):
    """The final link step of `program`, as Ninja would run it."""
    lines = run(["ninja", "-C", str(tree), "-t", "commands", program], capture_output=True).stdout.splitlines()
    for line in reversed(lines):
        if " -o " in line and "main.cpp.o" in line:
            return line
    sys.exit(f"unreached: no link step found for {program}")


def relink(tree, program, out):
    """Links `program` again with the own archives whole and the unreferenced sections dropped;
    answers the dropped function sections as (object, section) pairs and the own objects linked."""
    line = link_command(tree, program)
    line = line.removeprefix(": && ").removesuffix(" && :")
    words = shlex.split(line)
    own, rest, skip = [], [], False
    for i, word in enumerate(words):
        if skip:
            skip = False
            continue
        if word == "-o":
            skip = True
            continue
        if Path(word).name in OWN_ARCHIVES:
            if word not in own:
                own.append(word)
            continue
        rest.append(word)
    command = rest + ["-o", str(out), "-Wl,--whole-archive", *own, "-Wl,--no-whole-archive",
                      "-Wl,--gc-sections", "-Wl,--print-gc-sections"]
    done = subprocess.run(command, cwd=tree, text=True, capture_output=True)
    if done.returncode != 0:
        sys.exit(f"unreached: linking {program} failed:\n{done.stderr}")
    dropped = set()
    for text in (done.stdout + done.stderr).splitlines():
        match = REMOVED.match(text.strip())
        if match:
            dropped.add((match.group(1), match.group(2)))
    members = set()
    for archive in own:
        for member in run(["ar", "t", archive], cwd=tree, capture_output=True).stdout.split():
            members.add(f"{archive}({member})")
    return dropped, members


def member_path(tree, obj):
    """The object file on disk of `archive(member)` (thin archives name their members)."""
    match = re.match(r"^(.*)\((.*)\)$", obj)
    member = match.group(2) if match else obj
    path = Path(member)
    return path if path.is_absolute() else tree / path


def project_path(source):
    """A source file as a path from the repository root (objects name it from the build tree, or
    from a batch source of a unity build there)."""
    path = Path(os.path.normpath(source))
    if path.is_absolute():
        return str(path.relative_to(ROOT)) if path.is_relative_to(ROOT) else str(path)
    return re.sub(r"^(\.\./)+", "", str(path))


def symbol_kinds(path):
    """Defined symbols of an object: name → nm's kind letter (T, t: a function of its own; W, w:
    an inline function or a template instance)."""
    out = {}
    for text in run(["nm", "--defined-only", str(path)], capture_output=True).stdout.splitlines():
        parts = text.split()
        if len(parts) == 3:
            out[parts[2]] = parts[1]
    return out


def source_of(path, section):
    """The source file of the function that `section` of an object holds, from its line table."""
    where = run(["addr2line", "-e", str(path), "-j", section, "0"], capture_output=True).stdout.strip()
    return project_path(where.rsplit(":", 1)[0]) if where and not where.startswith("??") else ""


def demangle(names):
    if not names:
        return {}
    listed = run(["c++filt"], input="\n".join(names) + "\n", capture_output=True).stdout.splitlines()
    return dict(zip(names, listed))


# The standard library's types as their source spells them, so that an entry reads as its declaration.
SPELLED = [
    ("std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >", "std::string"),
    ("std::basic_string_view<char, std::char_traits<char> >", "std::string_view"),
    ("std::__cxx11::", "std::"),
    ("[abi:cxx11]", ""),
]


def signature(name):
    """`ns::Class::function(parameters) qualifiers` of a demangled name, with the standard library's
    spelled-out types shortened: an entry of the list names one function, not every overload."""
    for long, short in SPELLED:
        name = name.replace(long, short)
    return name


def read_reviewed():
    """Reviewed entries: function signature (see signature) → reason. Each entry is
    `signature  # reason`."""
    reviewed, faults = {}, []
    for number, text in enumerate(REVIEWED.read_text().splitlines(), 1):
        stripped = text.strip()
        if not stripped or stripped.startswith("#"):
            continue
        name, _, reason = stripped.partition("  # ")
        if not reason.strip():
            faults.append(f"{REVIEWED.name}:{number}: no reason given for {name.strip()}")
            continue
        reviewed[name.strip()] = reason.strip()
    return reviewed, faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tree", default=str(ROOT / "build" / "unreached"))
    parser.add_argument("--no-build", action="store_true", help="use the tree as it is")
    parser.add_argument("--all", action="store_true", help="list the reviewed functions too")
    arguments = parser.parse_args()
    began = time.monotonic()
    tree = Path(arguments.tree).resolve()

    if not arguments.no_build:
        run([str(ROOT / "scripts" / "build.sh"), str(tree), *BUILD_OPTIONS, "--", *PROGRAMS])

    # A function is unreached when every program that links its object dropped it.
    dropped_by, linked_by = {}, {}
    scratch = tree / "unreached-links"
    scratch.mkdir(exist_ok=True)
    for program in PROGRAMS:
        dropped, members = relink(tree, program, scratch / program)
        dropped_by[program], linked_by[program] = dropped, members
    candidates = set().union(*dropped_by.values())
    unreached = collections.defaultdict(set)  # object → sections
    for obj, section in candidates:
        if all((obj, section) in dropped_by[p] for p in PROGRAMS if obj in linked_by[p]):
            unreached[obj].add(section)

    own = [obj for obj in unreached if Path(obj.partition("(")[0]).name in OWN_ARCHIVES]
    jobs = int(os.environ.get("AMBREL_JOBS") or os.cpu_count() or 1)
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        kinds = dict(zip(own, pool.map(lambda obj: symbol_kinds(member_path(tree, obj)), own)))
        # Weak definitions are inline functions and template instances: see above.
        strong = [(obj, section, name) for obj in own for section in unreached[obj]
                  for name in [next(section[len(p):] for p in TEXT_PREFIXES if section.startswith(p))]
                  if kinds[obj].get(name) in ("T", "t")]
        sources = list(pool.map(lambda entry: source_of(member_path(tree, entry[0]), entry[1]), strong))
    found = {}  # function name → source file
    for obj in own:
        names = [(name, source) for (o, _, name), source in zip(strong, sources)
                 if o == obj and source.startswith(OWN_FOLDERS)]
        readable = demangle([n for n, _ in names])
        for name, source in names:
            text = readable[name]
            # Lambdas and coroutine frames go with the function they belong to.
            if "{lambda" in text or "[clone ." in text or ".actor" in name or ".destroy" in name:
                continue
            found[signature(text)] = source

    reviewed, faults = read_reviewed()
    unreviewed = {name: source for name, source in found.items() if name not in reviewed}
    reached = sorted(name for name in reviewed if name not in found)

    shown = found if arguments.all else unreviewed
    by_file = collections.defaultdict(list)
    for name, source in shown.items():
        by_file[source].append(name)
    for source in sorted(by_file):
        print(source)
        for name in sorted(by_file[source]):
            note = f"  # {reviewed[name]}" if name in reviewed else ""
            print(f"    {name}{note}")

    folders = collections.Counter(source.split("/", 1)[0] for source in found.values())
    print(f"\nunreached: {len(found)} function(s) nothing in the programs references "
          f"({', '.join(f'{n} {f}' for f, n in sorted(folders.items()))}); "
          f"{len(found) - len(unreviewed)} reviewed, {len(unreviewed)} not")
    for fault in faults:
        print(f"unreached: {fault}")
    for name in reached:
        print(f"unreached: reviewed but reached now (remove it from {REVIEWED.name}): {name}")
    print(f"unreached: {time.monotonic() - began:.0f} s")
    return 1 if unreviewed or reached or faults else 0


if __name__ == "__main__":
    sys.exit(main())
