// A round icon button: white (dark) or black (light) at 9 %, 16 % hovered, the icon at
// half the size in the product blue; it scales to 0.9 while pressed. Takes no focus.
import QtQuick
import Quillon.Core

Rectangle {
    id: b
    property string icon
    property real size: 26
    property color iconTint: pal.blue
    signal tapped()
    VqkCmPalette { id: pal }
    width: size; height: size; radius: size / 2
    activeFocusOnTab: false
    color: Vqk.dark ? Qt.rgba(1, 1, 1, mouse.containsMouse ? 0.16 : 0.09) : Qt.rgba(0, 0, 0, mouse.containsMouse ? 0.16 : 0.09)
    scale: mouse.pressed ? 0.9 : 1
    Behavior on scale { NumberAnimation { duration: 90 } }
    VqkIcon { anchors.centerIn: parent; name: b.icon; size: b.size / 2; tint: b.iconTint }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: b.tapped()
    }
}
