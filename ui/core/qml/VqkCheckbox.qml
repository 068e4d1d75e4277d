// The settings check box (VqkCheckbox): 14 × 14, radius 3.5, margins 6 × 9. Checked: the
// product blue with a white mark; unchecked: the group colour, a soft shadow and a
// hairline rim. Without a handler (`interactive` false) 45 % and no taps.
import QtQuick
import Quillon.Core

Item {
    id: box
    property bool value: false
    property bool interactive: true
    property bool round: false
    signal changedTo(bool value)
    readonly property var face: Vqk.checkFace(box.value, box.interactive)
    implicitWidth: 14 + 12
    implicitHeight: 14 + 18
    opacity: face.opacity
    Rectangle {
        x: 6; y: 9.5; width: 14; height: 14
        radius: box.round ? 7 : 3.5
        color: "#1F000000"
        visible: !box.value
    }
    Rectangle {
        objectName: "checkFace"
        x: 6; y: 9; width: 14; height: 14
        radius: box.round ? 7 : 3.5
        color: box.face.fill
        border.width: box.value ? 0 : VqkTheme.hairline
        border.color: box.face.border
        VqkIcon {
            anchors.centerIn: parent
            visible: box.value && !box.round
            name: "check"
            size: 12
            tint: box.face.content
        }
        Rectangle {
            anchors.centerIn: parent
            visible: box.value && box.round
            width: 5; height: 5; radius: 2.5
            color: box.face.content
        }
    }
    MouseArea {
        anchors.fill: parent
        enabled: box.interactive
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: box.changedTo(box.round ? true : !box.value)
    }
}
