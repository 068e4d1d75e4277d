// The card itself in the window's look: header, board, panel.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Item {
    id: body
    required property var card
    readonly property bool product: card.product
    Loader {
        anchors.fill: parent
        sourceComponent: body.product ? productCard : classicCard
    }
    Component {
        id: productCard
        Item {
            id: holder
            Item { id: behind; anchors.fill: parent }
            VqkCmPeerCard {
                id: header
                x: 12; y: 10
                width: holder.width - 24
                card: body.card
            }
            Flickable {
                id: scroll
                objectName: "boardScroll"
                x: 12
                y: header.y + header.height + 10
                width: holder.width - 24
                height: Math.max(0, panelBox.y - y - 10)
                contentHeight: board.implicitHeight + 8
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                activeFocusOnTab: false
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded; focusPolicy: Qt.NoFocus }
                VqkCmPermGrid {
                    id: board
                    objectName: "permBoard"
                    visible: body.card.showBoard
                    width: scroll.width
                    card: body.card
                }
            }
            CmControlPanel {
                id: panelBox
                x: 12
                width: holder.width - 24
                y: holder.height - height - 12
                card: body.card
            }
        }
    }
    Component {
        id: classicCard
        Rectangle {
            id: holder
            color: UiCore.theme.background
            CmClassicHeader {
                id: header
                x: 10; y: 10
                width: holder.width - 20
                card: body.card
            }
            CmClassicBoard {
                objectName: "permBoard"
                visible: body.card.showBoard
                x: 10
                y: header.y + header.height + 10
                width: holder.width - 20
                card: body.card
            }
            CmControlPanel {
                id: panelBox
                x: 10
                width: holder.width - 20
                y: holder.height - height - 10
                card: body.card
            }
        }
    }
}
