#!/usr/bin/env python3
"""Each fault check_plain_text.py exists for, on a small tree of its own; and a tree
without them passes."""
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import check_plain_text  # noqa: E402

STYLE = {
    "Button.qml": "import QtQuick.Templates as T\nT.Button { contentItem: Text { textFormat: Text.PlainText } }\n",
    "ToolTip.qml": "import QtQuick.Templates as T\nT.ToolTip { contentItem: Text { textFormat: Text.PlainText } }\n",
}
CONTROLS = "import QtQuick\nimport QtQuick.Controls\n"


class Check(unittest.TestCase):
    def faults(self, view: str, extra: dict[str, str] | None = None) -> list[str]:
        with tempfile.TemporaryDirectory() as d:
            root = pathlib.Path(d)
            (root / "style").mkdir()
            for name, text in STYLE.items():
                (root / "style" / name).write_text(text)
            (root / "views").mkdir()
            (root / "views" / "View.qml").write_text(view)
            for name, text in (extra or {}).items():
                (root / "views" / name).write_text(text)
            return check_plain_text.check(root, root / "style")

    def test_table(self):
        cases = [
            (CONTROLS + "Item { Button { text: t } }", []),
            (CONTROLS + "Item { ToolTip.text: t; ToolTip.visible: true }", []),
            (CONTROLS + "// a CheckBox would do\nItem { Text { textFormat: Text.PlainText } }", []),
            (CONTROLS + "Item { CheckBox { text: t } }", ["CheckBox is not drawn by Quillon.Style"]),
            (CONTROLS + "Item { MenuItem { text: t } }", ["MenuItem is not drawn by Quillon.Style"]),
            ("import QtQuick\nimport QtQuick.Controls.Basic\nItem { ToolTip.text: t }",
             ["QtQuick.Controls.Basic bypasses Quillon.Style"]),
            ("import QtQuick\nimport QtQuick.Controls.Fusion as F\nItem { F.Button { } }",
             ["QtQuick.Controls.Fusion bypasses Quillon.Style"]),
            ("import QtQuick\nimport QtQuick.Templates as T\nT.Button { }",
             ["QtQuick.Templates bypasses Quillon.Style"]),
            ("import QtQuick\nItem { Text { text: t } }", ["Text without textFormat"]),
            ("import QtQuick.Controls.impl\nItem { IconLabel { text: t } }", ["IconLabel renders markup"]),
            # A controls import under a name of its own is still the controls module.
            ("import QtQuick\nimport QtQuick.Controls as C\nItem { C.MenuItem { text: t } }",
             ["MenuItem is not drawn by Quillon.Style"]),
            ("import QtQuick\nimport QtQuick.Controls 2.15 as C\nItem { C.ToolTip.text: t; C.Button { } }", []),
        ]
        for view, expected in cases:
            found = self.faults(view)
            self.assertEqual(len(found), len(expected), (view, found))
            for want, got in zip(expected, found):
                self.assertIn(want, got, view)

    def test_a_tool_tip_of_another_module_fails(self):
        # A module's own ToolTip.qml (or Button.qml, ...) takes the place of the style's for
        # every view of that module.
        for name in ("ToolTip.qml", "MenuItem.qml"):
            found = self.faults(CONTROLS + "Item { }", {name: "import QtQuick\nItem { }\n"})
            self.assertEqual(len(found), 1, found)
            self.assertIn("outside Quillon.Style", found[0])
        self.assertEqual(self.faults(CONTROLS + "Item { }", {"VqkHover.qml": "import QtQuick\nItem { }\n"}), [])


if __name__ == "__main__":
    unittest.main()
