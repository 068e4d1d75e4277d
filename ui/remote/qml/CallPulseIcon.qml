// The pulsing phone of a call card: a 44 x 44 box with a 32-wide circle in `color` holding
// a white phone, and behind it a halo growing from 30 to 44 as it fades from 35 % to
// nothing, every 1400 ms (ease-out). The animation ends with the item.
import QtQuick
import Quillon.Core

Item {
    id: pulse
    property color color: "#FF34C759"
    property real t: 0
    implicitWidth: 44
    implicitHeight: 44
    NumberAnimation on t {
        objectName: "pulseAnimation"
        from: 0; to: 1
        duration: 1400
        easing.type: Easing.OutCubic
        loops: Animation.Infinite
        running: pulse.visible
    }
    Rectangle {
        objectName: "pulseHalo"
        readonly property real d: 30 + 14 * pulse.t
        width: d; height: d; radius: d / 2
        anchors.centerIn: parent
        color: pulse.color
        opacity: 0.35 * (1 - pulse.t)
    }
    Rectangle {
        width: 32; height: 32; radius: 16
        anchors.centerIn: parent
        color: pulse.color
        VqkIcon {
            anchors.centerIn: parent
            name: "call-phone"
            size: 16
            tint: "white"
        }
    }
}
