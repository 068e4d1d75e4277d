// The trackpad speed slider and its number field of the Display tab.
import QtQuick
import Quillon.Core

Item {
    property var control
    property bool product: false
    implicitHeight: 44
    TrackpadSpeedControl {
        objectName: "trackpadSpeed"
        x: parent.product ? 16 : 0
        width: Math.min(parent.width - 2 * x, 420)
        anchors.verticalCenter: parent.verticalCenter
        control: parent.control
    }
}
