// A thin progress bar (VqkThinProgress): 4 high, radius 2, the field-coloured track and
// the product blue fill of the clamped fraction (not a number: empty).
import QtQuick
import Quillon.Core

Rectangle {
    id: bar
    property var fraction: 0
    implicitWidth: 200
    implicitHeight: 4
    height: 4
    radius: 2
    clip: true
    color: Vqk.ftField
    Rectangle {
        objectName: "progressFill"
        width: bar.width * Vqk.progressFraction(bar.fraction)
        height: parent.height
        radius: 2
        color: VqkStyle.accent
    }
}
