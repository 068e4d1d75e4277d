// A horizontal line one physical pixel high in the separator colour (vqkHairline),
// starting `indent` from the left.
import QtQuick
import Quillon.Core

Item {
    property real indent: 0
    implicitHeight: VqkTheme.hairline
    height: VqkTheme.hairline
    Rectangle {
        x: parent.indent
        width: Math.max(0, parent.width - parent.indent)
        height: parent.height
        color: VqkStyle.separator
    }
}
