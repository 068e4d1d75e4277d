// A pane card of the file-transfer page (vqkPaneCard): radius 12 on the group colour, the
// content clipped to it, with a hairline border in the separator colour drawn over it.
import QtQuick
import Quillon.Core

Item {
    id: card
    default property alias content: body.data
    Rectangle {
        id: body
        objectName: "paneCardBody"
        anchors.fill: parent
        radius: 12
        color: VqkStyle.groupBg
        clip: true
        antialiasing: true
    }
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: "transparent"
        antialiasing: true
        border.width: VqkTheme.hairline
        border.color: VqkStyle.separator
    }
}
