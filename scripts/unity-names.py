#!/usr/bin/env python3
"""Finds the sources that cannot share a unity build with the others.

    scripts/unity-names.py [--report] SOURCE...

A unity build compiles several sources as one, so what a source keeps to itself (its anonymous
namespace, its `static` functions and variables, its macros, its namespace-wide using-directives)
becomes visible to the sources after it. Two sources that define the same file-local name then
either fail to compile or, worse, one silently calls the other's overload. This prints, one per
line, every source that defines a file-local name another of the given sources defines too, or
that leaks a macro or a using-directive; the build compiles those on their own. --report prints
the names and their sources instead.

The reading is lexical (comments and literals dropped, braces followed), which is enough for the
shapes this code base writes; when in doubt it reports a name, which only costs a separate compile.
"""

import collections
import re
import sys

OPENING_NAMESPACE = re.compile(r"(?:^|[;{}\s])(?:inline\s+)?namespace(\s+[\w:]+)?\s*$")
TYPE = re.compile(r"(?:struct|class|enum\s+class|enum|union)\s+(\w+)\s*(?:final\s*)?(?::[^{]*)?$")
FUNCTION = re.compile(r"(~?\w+)\s*\((?:[^()]|\([^()]*\))*\)\s*(?:const\s*)?(?:noexcept\s*)?(?:->[^{]*)?$")
VARIABLE = re.compile(r"(\w+)\s*(?:\[[^\]]*\])?\s*(?:=.*)?$", re.S)
USING_ALIAS = re.compile(r"using\s+(\w+)\s*=")
USING_DECLARATION = re.compile(r"using\s+((?:[\w]+::)+(\w+))$")
USING_DIRECTIVE = re.compile(r"using\s+namespace\s+([\w:]+)$")
KEYWORDS = {"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype", "alignof"}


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

    for ch in text:
        if ch == "{":
            head = statement.strip()
            opening = OPENING_NAMESPACE.search(head)
            if opening:
                scopes.append("namespace" if opening.group(1) else "anonymous")
            else:
                if at_namespace_scope():
                    local = "anonymous" in scopes or re.match(r"(?:inline\s+)?static\b", head)
                    if local and not re.search(r"\b(?:extern|template\s*<>)", head):
                        match = TYPE.search(head) or FUNCTION.search(head) or VARIABLE.search(head)
                        if match:
                            note(match.group(1), "definition")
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
                elif "anonymous" in scopes or re.match(r"(?:inline\s+)?static\b", head):
                    alias = USING_ALIAS.match(head)
                    declaration = USING_DECLARATION.match(head)
                    if alias:
                        note(alias.group(1), "definition")
                    elif declaration:
                        note(declaration.group(2), "using " + declaration.group(1))
                    elif not head.startswith(("using", "friend", "template")):
                        match = TYPE.search(head) or FUNCTION.search(head) or VARIABLE.search(head)
                        if match:
                            note(match.group(1), "definition")
            statement = ""
        else:
            statement += ch
    return names, leaks


def main(argv):
    report = "--report" in argv
    sources = [arg for arg in argv if arg != "--report"]
    owners = collections.defaultdict(dict)
    excluded = {}
    for source in sources:
        names, leaks = file_local(source)
        for name, kind in names.items():
            owners[name][source] = kind
        if leaks:
            excluded[source] = ", ".join(leaks)
    for name, found in sorted(owners.items()):
        kinds = set(found.values())
        # The same using-declaration in several sources names one entity: no clash.
        if len(found) > 1 and not (len(kinds) == 1 and next(iter(kinds)).startswith("using ")):
            for source in found:
                excluded.setdefault(source, "")
                excluded[source] = (excluded[source] + ", " if excluded[source] else "") + name
    for source in sorted(excluded):
        print(f"{source}: {excluded[source]}" if report else source)


if __name__ == "__main__":
    main(sys.argv[1:])
