// The settings push button (VqkPushButton): 24 high, padded 12, radius 6, the label at 13
// in the label colour, a soft shadow and a hairline rim; hovered or pressed lighten it.
// Without a tap action (`hasAction` false) 45 %, never pressed, the default cursor.
import QtQuick
import Quillon.Core

VqkHover {
    id: button
    property string text
    hasAction: true
    // A fill instead of the face's; none when transparent.
    property color tint: "transparent"
    readonly property var face: Vqk.pushButtonFace(hovered, pressed, hasAction)
    implicitWidth: label.implicitWidth + 24
    implicitHeight: 24
    opacity: face.opacity
    Rectangle {
        width: button.width
        height: button.height
        y: 0.5
        radius: 6
        color: "#26000000"
    }
    Rectangle {
        objectName: "pushFace"
        width: button.width
        height: button.height
        radius: 6
        color: button.tint.a > 0 ? button.tint : button.face.fill
        border.width: VqkTheme.hairline
        border.color: button.face.border
        PlainText {
            id: label
            anchors.centerIn: parent
            text: button.text
            wrapMode: Text.NoWrap
            font.pixelSize: 13
            color: button.face.content
        }
    }
}
