// All devices (with its My devices / Recent / LAN tabs) and Favorites: a header with the
// title, the tabs and the Cards / List switch, over the chosen peer view inside the
// page's selection scope.
import QtQuick
import Quillon.Core
import Quillon.Peers

Item {
    id: page
    required property var model
    readonly property bool narrow: width < 600 && page.model && !page.model.favorites

    Column {
        anchors.fill: parent
        anchors.leftMargin: 32; anchors.rightMargin: 32; anchors.topMargin: 24; anchors.bottomMargin: 12
        spacing: 14
        Item {
            id: header
            width: parent.width
            height: page.narrow ? titleRow.height + 10 + tabs.height : Math.max(titleRow.height, tabs.height)
            Item {
                id: titleRow
                width: parent.width; height: 32
                PlainText {
                    objectName: "peersTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.model ? page.model.title : ""
                    font.pixelSize: 17; font.weight: Font.DemiBold; wrapMode: Text.NoWrap
                }
                VqkPeerViewSwitch {
                    id: viewSwitch
                    objectName: "peerViewSwitch"
                    anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
                    value: page.model ? page.model.listLook : false
                    onChanged: (list) => page.model.setListLook(list)
                }
            }
            Row {
                id: tabs
                objectName: "peerTabs"
                visible: page.model && !page.model.favorites
                spacing: 4
                anchors.right: parent.right
                anchors.rightMargin: page.narrow ? 0 : viewSwitch.width + 12
                y: page.narrow ? titleRow.height + 10 : 0
                Repeater {
                    model: page.model ? page.model.tabs : []
                    delegate: Rectangle {
                        required property var modelData
                        objectName: "peerTab:" + modelData.key
                        width: tabLabel.implicitWidth + 20; height: 32; radius: 6
                        color: modelData.selected ? UiCore.theme.vqk.selected : "transparent"
                        HoverHandler { id: hover }
                        PlainText {
                            id: tabLabel
                            anchors.centerIn: parent
                            text: modelData.label
                            font.pixelSize: 14
                            color: modelData.selected || hover.hovered ? UiCore.theme.text : UiCore.theme.subText
                            wrapMode: Text.NoWrap
                        }
                        TapHandler { onTapped: page.model.selectTab(modelData.key) }
                    }
                }
            }
        }
        VqkPeerSelection {
            objectName: "peersBody"
            width: parent.width
            height: parent.height - header.height - parent.spacing
            selectedId: page.model ? page.model.selectedId : ""
            onSelect: (id) => page.model.selectPeer(id)
            // Each body keeps its own key; the account's devices are the device-group page's filtered peers.
            PeerCardsGrid {
                anchors.fill: parent
                objectName: !page.model ? "" : page.model.body === "favorites" ? "FavoritePeersView"
                            : page.model.body === "account" ? "MyGroupPeerView"
                            : page.model.body === "lan" ? "DiscoveredPeersView" : "RecentPeersView"
                property string peersKey: page.model && page.model.favorites ? "fav" : "all"
                view: page.model ? page.model.peersView : null
                look: page.model && page.model.listLook ? 2 : 0
                scoped: true
                selectedId: page.model ? page.model.selectedId : ""
                onSelectPeer: (id) => page.model.selectPeer(id)
            }
        }
    }
}
