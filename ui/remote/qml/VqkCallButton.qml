// A round call button: a `size`-wide circle filled with `color` under a soft shadow of the
// same colour at 35 %, its icon 42 % of the size in `iconColor`. Pressed it shrinks to 0.9
// over 160 ms (a slight overshoot back); a completed tap is `tapped`, a press reports its
// place in the window (`pressedAt`); sliding off cancels the tap. Takes no focus.
import QtQuick
import Qt5Compat.GraphicalEffects
import Quillon.Core

Item {
    id: b
    property string icon: "call-phone"
    property color color: "#FF34C759"
    property color iconColor: "white"
    property real size: 46
    readonly property bool pressed: mouse.pressed && mouse.containsMouse
    signal tapped()
    signal pressedAt(point at)
    implicitWidth: size
    implicitHeight: size
    activeFocusOnTab: false
    scale: pressed ? 0.9 : 1
    Behavior on scale { NumberAnimation { duration: 160; easing.type: Easing.OutBack } }
    RectangularGlow {
        anchors.fill: face
        anchors.topMargin: 3
        anchors.bottomMargin: -3
        glowRadius: 6
        cornerRadius: face.radius + glowRadius
        color: Qt.rgba(b.color.r, b.color.g, b.color.b, 0.35 * b.color.a)
    }
    Rectangle {
        id: face
        anchors.fill: parent
        radius: width / 2
        color: b.color
        VqkIcon {
            anchors.centerIn: parent
            name: b.icon
            size: Math.round(b.size * 0.42)
            tint: b.iconColor
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onPressed: (e) => b.pressedAt(mapToItem(null, e.x, e.y))
        onClicked: if (containsMouse) b.tapped()
    }
}
