// The classic permission board: "Permissions" over a grid of four columns of tiles, blue
// when on (at 60 % when the board is not editable), gray when off, each with its tooltip.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Rectangle {
    id: board
    required property var card
    height: 160
    radius: 15
    color: UiCore.theme.card
    PlainText {
        id: title
        x: 12; y: 10
        text: board.card.boardTitle
        font.bold: true
        color: UiCore.theme.text
        wrapMode: Text.NoWrap
    }
    Grid {
        x: 12
        y: title.y + title.height + 10
        columns: 4
        spacing: 10
        readonly property real tile: (board.width - 24 - 30) / 4
        Repeater {
            model: board.card.perms
            delegate: Rectangle {
                id: tile
                objectName: "permTile_" + modelData.name
                required property var modelData
                width: parent.tile
                height: Math.min(parent.tile, 48)
                radius: 10
                activeFocusOnTab: false
                color: modelData.value ? "#FF0071FF" : "#FF616161"
                opacity: modelData.value && !board.card.editable ? 0.6 : 1
                VqkIcon { anchors.centerIn: parent; name: tile.modelData.icon; size: 22; tint: "white" }
                MouseArea {
                    id: mouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: if (board.card.editable) board.card.toggle(tile.modelData.name)
                }
                ToolTip.visible: mouse.containsMouse
                ToolTip.delay: 0
                ToolTip.text: modelData.tooltip
            }
        }
    }
}
