// A product menu divider: a 0.5-high line in the menu separator colour, 12 in from the
// sides and 6 above it. Its height is a whole 13, so that the rows below it stay on whole
// pixels (a half-pixel offset makes every further divider's thin line vanish).
import QtQuick
import Quillon.Core

Item {
    objectName: "vqkMenuDivider"
    implicitWidth: 24
    implicitHeight: 13
    Rectangle {
        x: 12
        y: 6
        width: Math.max(0, parent.width - 24)
        height: 0.5
        color: VqkStyle.menuSeparator
    }
}
