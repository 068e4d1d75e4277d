// A pill button (VqkPillButton): 26 high, padded 12, radius 6; enabled exactly with a tap
// action: the product blue (darker hovered) with white content, else the field colour with
// secondary content and no hover. Leading icon, label (13, medium), trailing icon.
import QtQuick
import Quillon.Core

VqkHover {
    id: pill
    property string text
    property string leadingIcon
    property string trailingIcon
    readonly property var face: Vqk.pillButtonFace(hasAction, hovered)
    implicitWidth: content.implicitWidth + 24
    implicitHeight: 26
    Rectangle {
        objectName: "pillFace"
        width: pill.width
        height: 26
        radius: 6
        color: pill.face.fill
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 5
            LayoutMirroring.enabled: false
            VqkIcon { visible: pill.leadingIcon.length > 0; name: pill.leadingIcon; size: 13; tint: pill.face.content; anchors.verticalCenter: parent.verticalCenter }
            PlainText {
                text: pill.text
                wrapMode: Text.NoWrap
                font.pixelSize: 13
                font.weight: Font.Medium
                color: pill.face.content
                anchors.verticalCenter: parent.verticalCenter
            }
            VqkIcon { visible: pill.trailingIcon.length > 0; name: pill.trailingIcon; size: 13; tint: pill.face.content; anchors.verticalCenter: parent.verticalCenter }
        }
    }
}
