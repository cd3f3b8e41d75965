#!/usr/bin/env python3
"""Writes the symbol catalog the simulated system ships in place of the system's glyph resources:
"symbol_order.plist" (the names in order) and "symbol_search.plist" (search terms by name), of the
same shape and about the same size as a real system's, with invented content. Deterministic:
running it again gives the same files."""

import pathlib
import plistlib
import random
import sys

BASES = """star heart bolt flame sparkle moon sun cloud drop leaf circle square triangle diamond hexagon seal
app capsule bell flag tag bookmark pin paperclip link key lock shield gearshape hammer wrench slider terminal
cpu network wifi antenna globe message envelope phone video camera mic headphones music play waveform folder
doc tray archivebox externaldrive cart creditcard chart clock eye magnifyingglass person brain paintbrush
paintpalette wand scissors pencil checkmark command option arrow chevron plus minus multiply divide house
building car bus tram bicycle airplane ferry map location compass flashlight lightbulb battery power plug
keyboard printer display laptop desktop tv speaker radio guitar piano trophy medal gift balloon party cup
fork knife carrot apple fish tortoise hare bird ant ladybug pawprint tree mountain snowflake wind tornado
thermometer umbrella rainbow hourglass timer alarm stopwatch calendar book newspaper magazine graduation
ruler pencilruler lasso crop rotate flip wand textformat character list table grid square.stack layers
cube cylinder cone pyramid sphere atom function sum percent number dollarsign eurosign bag basket shippingbox
""".split()
MODIFIERS = ["fill", "circle", "square", "slash", "badge", "plus", "minus", "rectangle", "portrait", "landscape",
             "left", "right", "up", "down", "forward", "backward", "clockwise", "counterclockwise", "dashed",
             "inset", "stack", "2", "3", "and", "on", "off", "open", "closed", "horizontal", "vertical"]
SUFFIXES = ["ar", "he", "hi", "ja", "ko", "th", "zh", "ru", "de", "fr", "es", "sat", "cyr", "grc"]
WORDS = """shape symbol sign mark figure outline solid filled round box frame tile badge alert notice
warning error success done ready busy idle active inactive enabled disabled favourite like love
weather nature energy charge travel transport home office work school money shopping device media
sound audio picture image photo movie text writing edit draw paint tool settings control system
time date schedule reminder security privacy communication mail call chat share send receive save
""".split()


def main(folder: pathlib.Path) -> None:
    rng = random.Random(20261215)
    names, seen = [], set()
    while len(names) < 6950:
        base = rng.choice(BASES)
        parts = [base] + rng.sample(MODIFIERS, rng.choice([0, 1, 1, 2, 2, 3]))
        name = ".".join(parts)
        if name not in seen:
            seen.add(name)
            names.append(name)
    # Localized variants the catalog leaves out, spread through the list.
    for index in range(0, 600, 12):
        names.insert(index * 11, f"{rng.choice(BASES)}.{rng.choice(SUFFIXES)}")
    terms = {}
    for name in names:
        if rng.random() < 0.45:
            count = rng.choice([1, 1, 2, 3])
            words = []
            for _ in range(count):
                word = rng.choice(WORDS)
                if rng.random() < 0.3:
                    word += " " + rng.choice(WORDS)
                words.append(word)
            terms[name] = words
    folder.mkdir(parents=True, exist_ok=True)
    with open(folder / "symbol_order.plist", "wb") as out:
        plistlib.dump(names, out, fmt=plistlib.FMT_BINARY)
    with open(folder / "symbol_search.plist", "wb") as out:
        plistlib.dump(terms, out, fmt=plistlib.FMT_BINARY, sort_keys=True)


if __name__ == "__main__":
    main(pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent / "resources" / "SymbolCatalog")
