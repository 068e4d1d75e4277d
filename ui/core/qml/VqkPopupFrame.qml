// The face of a product drop-down trigger (vqkPopupFrame): 26 high, padded 10 left and
// 6 right, on the group colour with radius 6, a soft shadow and a hairline border that
// stays the same in both brightnesses; the whole frame at 45 % while disabled.
import QtQuick
import Quillon.Core

Item {
    id: frame
    property bool enabled: true
    default property alias row: content.data
    implicitWidth: content.childrenRect.width + 16
    implicitHeight: 26
    height: 26
    opacity: frame.enabled ? 1 : 0.45
    Rectangle {
        // The shadow, half a point below.
        anchors.fill: parent
        anchors.topMargin: 0.5
        anchors.bottomMargin: -0.5
        radius: 6
        color: VqkStyle.frameShadow
    }
    Rectangle {
        objectName: "frameFace"
        anchors.fill: parent
        radius: 6
        color: VqkStyle.groupBg
        border.width: 0.5
        border.color: VqkStyle.frameBorder
    }
    Item {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 6
    }
}
