// The product header of a connection: a glass panel with the avatar, the name, the peer
// ID in tabular digits, the kind pill, the status dot and text with the connected time,
// and the side-page button at the end of the row.
import QtQuick
import Quillon.Core

VqkLiquidGlass {
    id: peer
    required property var card
    property Item backdropItem
    radius: 22
    blurSigma: 24
    padding: 12
    backdrop: backdropItem
    implicitHeight: body.implicitHeight + 2 * padding
    VqkCmPalette { id: pal }
    Row {
        id: body
        width: peer.width - 2 * peer.padding
        spacing: 12
        VqkCmAvatar {
            model: peer.card.avatar
            monogram: peer.card.monogram
            anchors.verticalCenter: parent.verticalCenter
        }
        Column {
            id: texts
            width: body.width - 52 - 12 - (side.visible ? side.width + 12 : 0)
            spacing: 3
            anchors.verticalCenter: parent.verticalCenter
            PlainText {
                objectName: "peerTitle"
                width: parent.width
                text: peer.card.client.name
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: pal.label
            }
            PlainText {
                width: parent.width
                text: peer.card.client.peerId
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
                font.pixelSize: 12
                color: pal.secondary
            }
            Flow {
                width: parent.width
                spacing: 4
                VqkCmPill {
                    objectName: "kindPill"
                    text: peer.card.pill.text
                    tint: pal.named(peer.card.pill.colour)
                    icon: peer.card.pill.icon
                    maxWidth: texts.width
                }
            }
            Row {
                spacing: 6
                width: parent.width
                Rectangle {
                    objectName: "statusDot"
                    width: 7; height: 7; radius: 3.5
                    color: pal.named(peer.card.statusDot)
                    anchors.verticalCenter: parent.verticalCenter
                }
                PlainText {
                    objectName: "statusText"
                    width: Math.min(implicitWidth, parent.width - 13 - (elapsed.visible ? elapsed.implicitWidth + 6 : 0))
                    text: peer.card.statusText
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: pal.secondary
                    anchors.verticalCenter: parent.verticalCenter
                }
                PlainText {
                    id: elapsed
                    objectName: "elapsed"
                    visible: peer.card.showElapsed
                    text: peer.card.elapsedText
                    wrapMode: Text.NoWrap
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: pal.label
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
        VqkCmCircleButton {
            id: side
            objectName: "sidePageButton"
            visible: peer.card.showSideButton
            size: 32
            icon: peer.card.sideButtonIcon
            anchors.verticalCenter: parent.verticalCenter
            onTapped: peer.card.sidePage()
        }
    }
}
