// A product menu divider: a 0.5-high line in the menu separator colour, 12 in from the
// sides and 6 above and below.
import QtQuick
import Quillon.Core

Item {
    objectName: "vqkMenuDivider"
    implicitWidth: 24
    implicitHeight: 6 + 0.5 + 6
    Rectangle {
        x: 12
        y: 6
        width: Math.max(0, parent.width - 24)
        height: 0.5
        color: VqkStyle.menuSeparator
    }
}
