// A crumb button (vqkCrumbStyle): 13 regular in the label colour (`bold` for the last
// crumb), 4 at the sides, at least 22 high, radius 5, the hover colour while hovered and
// no splash; the tap area hugs the button.
import QtQuick
import Quillon.Core

VqkHover {
    id: crumb
    property string text
    property bool bold: false
    hasAction: true
    implicitWidth: label.implicitWidth + 8
    implicitHeight: 22
    Rectangle {
        objectName: "crumbFace"
        width: crumb.width
        height: Math.max(22, crumb.height)
        radius: 5
        color: crumb.hovered ? Vqk.ftHover : "transparent"
        PlainText {
            id: label
            x: 4
            anchors.verticalCenter: parent.verticalCenter
            text: crumb.text
            wrapMode: Text.NoWrap
            font.pixelSize: 13
            font.weight: crumb.bold ? Font.DemiBold : Font.Normal
            color: VqkStyle.label
        }
    }
}
