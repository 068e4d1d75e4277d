// The port-forward page's pill button (VqkPfPillButton): a blue pill with a white plus and
// the label, darker while hovered or pressed and at 75 % while pressed (80 ms); a tap runs
// the action.
import QtQuick
import Quillon.Core

VqkHover {
    id: pill
    property string text
    property string icon: "plus"
    hasAction: true
    implicitWidth: row.implicitWidth + 24
    implicitHeight: 28
    opacity: pill.pressed ? 0.75 : 1
    Behavior on opacity { NumberAnimation { duration: 80 } }
    Rectangle {
        objectName: "pfPillFace"
        width: pill.width
        height: pill.height
        radius: height / 2
        color: pill.hovered || pill.pressed ? Qt.darker(VqkStyle.accent, 1.15) : VqkStyle.accent
        Behavior on color { ColorAnimation { duration: 80 } }
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 5
            VqkIcon { name: pill.icon; size: 13; tint: "white"; anchors.verticalCenter: parent.verticalCenter }
            PlainText {
                text: pill.text
                wrapMode: Text.NoWrap
                font.pixelSize: 13
                font.weight: Font.Medium
                color: "white"
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
