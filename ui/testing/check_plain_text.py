#!/usr/bin/env python3
"""Fails on QML that could render text from the core, peers or servers as rich text:
  - a Text, Label, TextEdit, TextArea or PlaceholderText that does not set its text format
    to plain text (the default, AutoText, renders HTML, images from remote addresses
    included);
  - an IconLabel, which has no text format and renders markup;
  - a control with a label, tool tip or placeholder that the controls style (--style DIR,
    Quillon.Style) does not draw, or any control taken from another style's module: the
    stock styles draw labels as rich text (a ToolTip, a placeholder or a CheckBox fetch an
    <img>; a Button, an ItemDelegate or a MenuItem with one crash), also through a controls
    import under a name of its own ("import QtQuick.Controls as C", "C.MenuItem");
  - a QML file outside the style named after one of these controls (ToolTip.qml, ...): it
    would stand in for the style's control in every view of its module, tool tips included.
  check_plain_text.py --style DIR ROOT...
"""
import pathlib
import re
import sys

ELEMENT = re.compile(r"(?<![\w.])(Text|Label|TextEdit|TextArea|PlaceholderText)\s*\{")
PLAIN = re.compile(r"\btextFormat\s*:\s*(?:\w+\.)?PlainText\b")
ICON_LABEL = re.compile(r"(?<![\w.])IconLabel\s*\{")
# The stock controls whose style draws a text of theirs.
TEXT_CONTROLS = (
    "AbstractButton Button CheckBox CheckDelegate ComboBox DelayButton Dialog DialogButtonBox "
    "GroupBox ItemDelegate Label Menu MenuBar MenuBarItem MenuItem RadioButton RadioDelegate "
    "RoundButton SwipeDelegate Switch SwitchDelegate TabButton TextArea TextField ToolButton "
    "ToolTip TreeViewDelegate Tumbler"
).split()
CONTROL_USE = re.compile(r"(?<![\w.])(" + "|".join(TEXT_CONTROLS) + r")(?:\s*\{|\.(?=[a-z]))")
CONTROLS_IMPORT = re.compile(r"^\s*import\s+QtQuick\.Controls\s*(?:[\d.]+\s*)?(?:as\s+(\w+)\s*)?$", re.M)
STYLE_IMPORT = re.compile(
    r"^\s*import\s+(QtQuick\.Controls\.(?!impl\b)\w+|QtQuick\.Templates)\b", re.M)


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


def line_of(source: str, index: int) -> int:
    return source.count("\n", 0, index) + 1


def without_comments(source: str) -> str:
    """Comments blanked (line count kept), so that prose naming a control is no use."""
    source = re.sub(r"/\*.*?\*/", lambda m: re.sub(r"[^\n]", " ", m.group(0)), source, flags=re.S)
    return re.sub(r"//[^\n]*", "", source)


def check(root: pathlib.Path, style: pathlib.Path | None) -> list[str]:
    faults = []
    drawn = {p.stem for p in style.glob("*.qml")} if style else set()
    for path in sorted(root.rglob("*.qml")):
        source = without_comments(path.read_text(encoding="utf-8"))
        in_style = style is not None and path.parent.resolve() == style.resolve()
        for m in ELEMENT.finditer(source):
            body, _ = own_text(source, m.end())
            if not PLAIN.search(body):
                faults.append(f"{path}:{line_of(source, m.start())}: {m.group(1)} without "
                              "textFormat: Text.PlainText")
        for m in ICON_LABEL.finditer(source):
            faults.append(f"{path}:{line_of(source, m.start())}: IconLabel renders markup")
        if in_style:
            continue
        for m in STYLE_IMPORT.finditer(source):
            faults.append(f"{path}:{line_of(source, m.start())}: {m.group(1)} bypasses "
                          "Quillon.Style")
        if style is not None and path.stem in TEXT_CONTROLS:
            faults.append(f"{path}:1: {path.stem}.qml outside Quillon.Style stands in for the "
                          "style's control")
        imports = list(CONTROLS_IMPORT.finditer(source))
        if not imports:
            continue
        uses = []
        if any(m.group(1) is None for m in imports):
            uses += list(CONTROL_USE.finditer(source))
        for alias in {m.group(1) for m in imports if m.group(1)}:
            uses += list(re.finditer(r"(?<![\w.])" + alias + r"\.(" + "|".join(TEXT_CONTROLS) +
                                     r")(?:\s*\{|\.(?=[a-z]))", source))
        for m in sorted(uses, key=lambda m: m.start()):
            if m.group(1) not in drawn:
                faults.append(f"{path}:{line_of(source, m.start())}: {m.group(1)} is not drawn "
                              "by Quillon.Style")
    return faults


def main(argv: list[str]) -> int:
    style = None
    if len(argv) >= 2 and argv[0] == "--style":
        style, argv = pathlib.Path(argv[1]), argv[2:]
    faults = []
    for arg in argv:
        faults += check(pathlib.Path(arg), style)
    for f in faults:
        print(f)
    print(f"{len(faults)} views not plain text")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
