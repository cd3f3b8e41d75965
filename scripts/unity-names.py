#!/usr/bin/env python3
"""Sorts a target's sources into unity batches in which no two sources can clash.

    scripts/unity-names.py [--report] [--batch N] SOURCE...

A unity build compiles several sources as one, so what a source keeps to itself (its anonymous
namespace, its `static` functions and variables, its macros, its namespace-wide using-directives)
becomes visible to the sources after it. Two sources that define the same file-local name then
either fail to compile or, worse, one silently calls the other's overload. This prints one line
per source, "<batch number> <source>", batches of at most N (default 8) sources, in order, where
no two sources of a batch define the same file-local name; a source that leaks a macro or a
using-directive gets no number ("- <source>") and compiles on its own. --report prints, instead,
the names each source shares with another and what leaks.

The reading is lexical (comments and literals dropped, braces followed), which is enough for the
shapes this code base writes; when in doubt it reports a name, which only costs a batch.
"""

import re
import sys

OPENING_NAMESPACE = re.compile(r"(?:^|[;{}\s])(?:inline\s+)?namespace(\s+[\w:]+)?\s*$")
TYPE = re.compile(r"(?:struct|class|enum\s+class|enum|union)\s+(\w+)\s*(?:final\s*)?(?::[^{]*)?$")
FUNCTION = re.compile(r"(~?\w+)\s*\((?:[^()]|\([^()]*\))*\)\s*(?:const\s*)?(?:noexcept\s*)?(?:->[^{]*)?$")
VARIABLE = re.compile(r"(\w+)\s*(?:\[[^\]]*\])?\s*(?:=.*)?$", re.S)
USING_ALIAS = re.compile(r"using\s+(\w+)\s*=\s*(.*)$")
NAMESPACE_ALIAS = re.compile(r"namespace\s+(\w+)\s*=\s*([\w:]+)$")
USING_DECLARATION = re.compile(r"using\s+((?:[\w]+::)+(\w+))$")
USING_DIRECTIVE = re.compile(r"using\s+namespace\s+([\w:]+)$")
# A test macro defines a class named after its suite and test, and an instantiation objects named
# after its prefix and suite, so two sources clash only where those names meet.
TEST_MACRO = re.compile(r"^(?:TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\s*\(\s*(\w+)\s*,\s*(\w+)\s*\)$")
INSTANTIATION = re.compile(r"^INSTANTIATE_(?:TEST_SUITE_P|TYPED_TEST_SUITE_P|TYPED_TEST_SUITE)\s*\(\s*(\w+)\s*,\s*(\w+)")
KEYWORDS = {"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype", "alignof"}


def declarators(head):
    """The parts of a declaration between its commas outside brackets and template arguments."""
    parts, depth, part = [], 0, ""
    for ch in head:
        if ch in "([{<":
            depth += 1
        elif ch in ")]}>" and depth > 0:
            depth -= 1
        elif ch == "," and depth == 0:
            parts.append(part)
            part = ""
            continue
        part += ch
    parts.append(part)
    return parts


def strip(text):
    text = re.sub(r"//[^\n]*", "", text)
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    text = re.sub(r"R\"(\w*)\(.*?\)\1\"", '""', text, flags=re.S)
    text = re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)
    text = re.sub(r"'(?:\\.|[^'\\\n])'", "''", text)
    return text


def file_local(path):
    """The file-local names `path` defines (a name → its kind) and whether it leaks anything."""
    text = strip(open(path, errors="replace").read())
    names = {}
    leaks = []
    for macro in re.findall(r"^\s*#\s*define\s+(\w+)", text, flags=re.M):
        if not re.search(r"^\s*#\s*undef\s+" + macro + r"\b", text, flags=re.M):
            leaks.append("macro " + macro)
    text = re.sub(r"^\s*#[^\n]*", "", text, flags=re.M)

    scopes = []  # "namespace", "anonymous" or "other" for every open brace
    statement = ""

    def at_namespace_scope():
        return all(kind != "other" for kind in scopes)

    def note(name, kind):
        if name and name not in KEYWORDS:
            names[name] = kind

    # A type, function or variable declared in an anonymous namespace or `static`.
    def note_local(head):
        if test := TEST_MACRO.match(head) or INSTANTIATION.match(head):
            note(f"{test.group(1)}_{test.group(2)}", "definition")
            return
        if "anonymous" in scopes or re.match(r"(?:inline\s+)?static\b", head):
            match = TYPE.search(head) or FUNCTION.search(head)
            if match:
                note(match.group(1), "definition")
                return
            # One declaration may define several variables: `constexpr int a = 1, b = 2;`.
            first, *others = declarators(head)
            if match := VARIABLE.search(first):
                note(match.group(1), "definition")
            for other in others:
                if match := re.match(r"\s*(\w+)", other):
                    note(match.group(1), "definition")

    for ch in text:
        if ch == "{":
            head = statement.strip()
            opening = OPENING_NAMESPACE.search(head)
            if opening:
                scopes.append("namespace" if opening.group(1) else "anonymous")
            else:
                if at_namespace_scope() and not re.search(r"\b(?:extern|template\s*<>)", head):
                    note_local(head)
                scopes.append("other")
            statement = ""
        elif ch == "}":
            if scopes:
                scopes.pop()
            statement = ""
        elif ch == ";":
            head = " ".join(statement.split())
            if at_namespace_scope() and head:
                directive = USING_DIRECTIVE.match(head)
                if directive:
                    if not directive.group(1).endswith("literals"):
                        leaks.append("using namespace " + directive.group(1))
                # A using-declaration or an alias at any namespace scope reaches the sources after it.
                # The same alias twice names one thing, which C++ allows in one scope.
                elif alias := USING_ALIAS.match(head) or NAMESPACE_ALIAS.match(head):
                    note(alias.group(1), "alias " + alias.group(2).replace(" ", ""))
                elif declaration := USING_DECLARATION.match(head):
                    note(declaration.group(2), "using " + declaration.group(1))
                elif not head.startswith(("using", "friend", "template")):
                    note_local(head)
            statement = ""
        else:
            statement += ch
    return names, leaks


def main(argv):
    report = "--report" in argv
    size = 8
    sources = []
    arguments = iter(argv)
    for arg in arguments:
        if arg == "--batch":
            size = int(next(arguments))
        elif arg != "--report":
            sources.append(arg)
    declared = {}
    leaking = {}
    for source in sources:
        declared[source], leaks = file_local(source)
        if leaks:
            leaking[source] = leaks

    # The names two sources both define, leaving out one entity both only bring in with a
    # using-declaration or name with one alias.
    def clashes(one, other):
        return {name for name, kind in declared[one].items()
                if name in declared[other]
                and not (kind == declared[other][name] and kind.startswith(("using ", "alias ")))}

    if report:
        for source in sources:
            shared = sorted(set().union(*(clashes(source, other) for other in sources if other != source)))
            said = leaking.get(source, []) + shared
            if said:
                print(f"{source}: {', '.join(said)}")
        return

    batches = []
    for source in sources:
        if source in leaking:
            print(f"- {source}")
            continue
        for number, batch in enumerate(batches):
            if len(batch) < size and not any(clashes(source, member) for member in batch):
                batch.append(source)
                break
        else:
            number = len(batches)
            batches.append([source])
        print(f"{number} {source}")


if __name__ == "__main__":
    main(sys.argv[1:])
