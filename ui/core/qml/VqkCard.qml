// A product card (VqkCard): the child column padded on the content colour, radius 8,
// clipped, with a hairline border in the border colour over it.
import QtQuick
import Quillon.Core

Item {
    id: card
    property real padding: 16
    default property alias content: column.data
    implicitWidth: column.implicitWidth + 2 * padding
    implicitHeight: column.implicitHeight + 2 * padding
    Rectangle {
        anchors.fill: parent
        radius: 8
        clip: true
        color: UiCore.theme.vqk.content
        Column {
            id: column
            x: card.padding
            y: card.padding
            width: card.width - 2 * card.padding
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: 8
        color: "transparent"
        border.width: VqkTheme.hairline
        border.color: UiCore.theme.vqk.border
    }
}
