// The card of the notice and permission cards: radius 14, a half-pixel border, a soft
// shadow, 32 px from the sides and 12 px below what is above.
import QtQuick
import Quillon.Core

Item {
    id: root
    default property alias content: body.data
    property real padding: 14
    readonly property bool dark: UiCore.theme.dark
    implicitHeight: body.childrenRect.height + 2 * padding + 12
    Rectangle {
        // The shadow: black at 8 %, 4 px down, a little wider than the card.
        x: 30; y: 12 + 4
        width: root.width - 60; height: root.height - 12
        radius: 16
        color: Qt.rgba(0, 0, 0, 0.08)
    }
    Rectangle {
        id: card
        objectName: "noticeFrame"
        x: 32; y: 12
        width: root.width - 64; height: root.height - 12
        radius: 14
        color: root.dark ? "#2C2C2E" : "white"
        border.width: 0.5
        border.color: root.dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.08)
        Item {
            id: body
            x: root.padding; y: root.padding
            width: card.width - 2 * root.padding
            height: childrenRect.height
        }
    }
}
