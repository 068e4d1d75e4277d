// The product's primary button (VqkPrimaryButton): radius 6, the product blue (darker
// while hovered), a white semi-bold 14.5 label padded 26 × 10; no disabled look.
import QtQuick
import Quillon.Core

VqkHover {
    id: button
    property string text
    readonly property var face: Vqk.primaryButtonFace(hovered)
    implicitWidth: label.implicitWidth + 52
    implicitHeight: label.implicitHeight + 20
    Rectangle {
        objectName: "primaryFace"
        width: button.width
        height: button.height
        radius: 6
        color: button.face.fill
        PlainText {
            id: label
            anchors.centerIn: parent
            text: button.text
            wrapMode: Text.NoWrap
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: button.face.content
        }
    }
}
