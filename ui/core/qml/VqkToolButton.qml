// A tool button (VqkToolButton): a 26 box of radius 6, the icon centred; enabled exactly
// with a tap action; filled while hovered and enabled.
import QtQuick
import Quillon.Core

VqkHover {
    id: tool
    property string icon
    property int iconSize: 16
    property var iconColor  // undefined: the label colour
    readonly property var face: Vqk.toolButtonFace(hasAction, hovered, iconColor)
    implicitWidth: 26
    implicitHeight: 26
    Rectangle {
        objectName: "toolFace"
        width: 26
        height: 26
        radius: 6
        color: tool.face.fill
        VqkIcon { anchors.centerIn: parent; name: tool.icon; size: tool.iconSize; tint: tool.face.content }
    }
}
