#!/usr/bin/env python3
"""Fails on any Text, Label, TextEdit or TextArea in a QML file that does not set its text
format to plain text: the default (AutoText) renders HTML, images from remote addresses
included, and the UI shows text from the core, peers and servers."""
import pathlib
import re
import sys

ELEMENT = re.compile(r"(?<![\w.])(Text|Label|TextEdit|TextArea)\s*\{")
PLAIN = re.compile(r"\btextFormat\s*:\s*(?:\w+\.)?PlainText\b")


def own_text(source: str, start: int) -> tuple[str, int]:
    """The element's own lines (nested blocks left out) and the index after its block."""
    depth, i, own = 1, start, []
    while i < len(source) and depth:
        c = source[i]
        if c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
        elif depth == 1:
            own.append(c)
        i += 1
    return "".join(own), i


def check(root: pathlib.Path) -> list[str]:
    faults = []
    for path in sorted(root.rglob("*.qml")):
        source = path.read_text(encoding="utf-8")
        for m in ELEMENT.finditer(source):
            body, _ = own_text(source, m.end())
            if not PLAIN.search(body):
                line = source.count("\n", 0, m.start()) + 1
                faults.append(f"{path}:{line}: {m.group(1)} without textFormat: Text.PlainText")
    return faults


def main() -> int:
    faults = []
    for arg in sys.argv[1:]:
        faults += check(pathlib.Path(arg))
    for f in faults:
        print(f)
    print(f"{len(faults)} views not plain text")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
