// The shell's assist page: the ID field and Connect in the hero, the other connection
// kinds in the action bar, the recent sessions below.
import QtQuick
import QtQuick.Controls
import Quillon.Core
import Quillon.Peers

Flickable {
    id: page
    objectName: "vqkAssistPage"
    required property var model
    contentHeight: column.implicitHeight + 48
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    Column {
        id: column
        x: 24; y: 24
        width: page.width - 48

        ShellCard {
            width: parent.width
            height: hero.height + actions.height
            VqkHero {
                id: hero
                width: parent.width
                peerId: page.model ? page.model.selectedId : ""
                Column {
                    anchors.centerIn: parent
                    spacing: 16
                    VqkConnectedGlyph { anchors.horizontalCenter: parent.horizontalCenter }
                    TextField {
                        id: field
                        objectName: "assistField"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 360; height: 44
                        text: page.model ? page.model.text : ""
                        onTextEdited: page.model.text = text
                        onAccepted: page.model.connectDesktop()
                        horizontalAlignment: TextInput.AlignHCenter
                        color: "#1D2129"
                        font.pixelSize: 17; font.letterSpacing: 1
                        placeholderText: UiCore.lt("输入对方 ID 或局域网 IP", "Remote ID or LAN IP")
                        placeholderTextColor: "#86909C"
                        background: Rectangle {
                            radius: 6
                            color: "white"
                            border.width: field.activeFocus ? 1 : 0
                            border.color: "#2E7CF6"
                        }
                    }
                    ShellPrimaryButton {
                        objectName: "assistConnect"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: UiCore.lt("远程控制", "Connect")
                        onClicked: page.model.connectDesktop()
                    }
                }
            }
            VqkActionBar {
                id: actions
                anchors.top: hero.bottom
                width: parent.width
                actions: page.model ? page.model.modes : []
                onActivated: (key) => page.model.runMode(key)
            }
        }
        Item { width: 1; height: 24 }
        PlainText { text: UiCore.lt("最近连接", "Recent"); font.pixelSize: 13; color: UiCore.theme.subText }
        Item { width: 1; height: 8 }
        // The recent peers; choosing one puts its ID into the field.
        PeerCardsGrid {
            objectName: "RecentPeersView"
            width: parent.width; height: 260
            view: page.model ? page.model.recentView : null
            look: 1
            scoped: true
            selectedId: page.model ? page.model.selectedId : ""
            onSelectPeer: (id) => page.model.select(id)
        }
    }
}
