// A connection's tab page: the side page (the file log) at the left when the window is
// wide enough, then the card: header, permission board (remote and camera connections
// that have not ended), control panel at the bottom. Each area refuses the remote side's
// input while its block is set.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Item {
    id: root
    objectName: "cmCard"
    required property var card
    required property var page
    readonly property var state_: page.state
    readonly property bool product: card.product
    VqkCmPalette { id: pal }

    Item {
        id: sideArea
        objectName: "sideArea"
        visible: root.state_.sideWidth > 0
        width: root.state_.sideWidth
        height: root.height
        Loader {
            anchors.fill: parent
            active: sideArea.visible && root.state_.sideBlockModel !== null
            sourceComponent: RemoteBlock {
                model: root.state_.sideBlockModel
                CmSidePage { anchors.fill: parent; card: root.card; page: root.page }
            }
        }
        Loader {
            anchors.fill: parent
            active: sideArea.visible && root.state_.sideBlockModel === null
            sourceComponent: CmSidePage { card: root.card; page: root.page }
        }
    }

    Item {
        id: cardArea
        x: sideArea.visible ? sideArea.width : 0
        width: root.state_.cardWidth
        height: root.height
        Loader {
            anchors.fill: parent
            active: root.state_.mainBlockModel !== null
            sourceComponent: RemoteBlock {
                model: root.state_.mainBlockModel
                CmCardBody { anchors.fill: parent; card: root.card }
            }
        }
        Loader {
            anchors.fill: parent
            active: root.state_.mainBlockModel === null
            sourceComponent: CmCardBody { card: root.card }
        }
    }
}
