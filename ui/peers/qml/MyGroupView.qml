// The accessible-devices page over a MyGroupPage: the sign-in button while signed out, the
// network error, a progress indicator while the first pull runs, else the error banner over
// the left panel (search, device groups, users) and the accessible peers.
import QtQuick
import QtQuick.Controls
import Quillon.Core
import Quillon.Peers

Item {
    id: root
    required property MyGroupPage page
    property int look: 0
    readonly property color hint: UiCore.theme.subText

    Button {
        objectName: "myGroupLogin"
        visible: root.page.screen === "login"
        anchors.centerIn: parent
        text: root.page.texts["Login"]
        onClicked: root.page.login()
    }
    Loader {
        objectName: "myGroupNetworkError"
        active: root.page.screen === "networkError"
        anchors.centerIn: parent
        width: Math.min(480, root.width - 32)
        Component.onCompleted: setSource("qrc:/ui_models/NetWorkErrorView.qml", { user: root.page.user, width: width })
    }
    BusyIndicator {
        objectName: "myGroupLoading"
        anchors.centerIn: parent
        running: root.page.screen === "loading"
        visible: running
    }
    Item {
        id: panes
        objectName: "myGroupPanes"
        visible: root.page.screen === "groups"
        anchors.fill: parent
        ErrorBanner {
            id: banner
            objectName: "myGroupBanner"
            width: parent.width
            model: root.page.banner
        }
        Item {
            id: left
            objectName: "myGroupLeft"
            anchors { left: parent.left; top: banner.bottom; bottom: parent.bottom }
            width: 150
            Rectangle {
                id: search
                anchors { left: parent.left; right: parent.right; top: parent.top }
                height: 30; radius: 5
                color: UiCore.theme.background
                border.color: UiCore.theme.dialogBorder
                PeerGlyph { x: 6; anchors.verticalCenter: parent.verticalCenter; name: "search"; size: 14; tint: root.hint }
                TextField {
                    id: searchField
                    objectName: "myGroupSearch"
                    anchors { left: parent.left; leftMargin: 22; right: parent.right; verticalCenter: parent.verticalCenter }
                    background: null
                    padding: 2
                    font.pixelSize: 13
                    color: UiCore.theme.text
                    placeholderText: root.page.texts["Search"]
                    // The model keeps the text, so the field shows it again after the page is made again.
                    text: root.page.searchText
                    onTextEdited: root.page.setSearchText(text)
                }
            }
            ListView {
                id: list
                objectName: "myGroupList"
                anchors { left: parent.left; right: parent.right; top: search.bottom; topMargin: 6; bottom: parent.bottom }
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                model: root.page.items
                delegate: Rectangle {
                    id: row
                    required property var modelData
                    objectName: (modelData.kind === "group" ? "myGroupDeviceGroup:" : "myGroupUser:") + modelData.name
                    width: ListView.view.width
                    height: 32
                    radius: 4
                    color: modelData.highlighted ? root.page.colors["highlight"] : "transparent"
                    Row {
                        anchors { left: parent.left; leftMargin: 6; right: parent.right; verticalCenter: parent.verticalCenter }
                        spacing: 6
                        PeerGlyph {
                            visible: row.modelData.kind === "group"
                            anchors.verticalCenter: parent.verticalCenter
                            name: "group"; size: 16; tint: root.page.colors["group"]
                        }
                        Rectangle {
                            visible: row.modelData.kind === "user"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 20; height: 20; radius: 10
                            color: row.modelData.avatar || "transparent"
                            PlainText {
                                anchors.centerIn: parent
                                text: row.modelData.initial || ""
                                color: "white"; font.pixelSize: 11; font.bold: true; wrapMode: Text.NoWrap
                            }
                        }
                        PlainText {
                            id: label
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, row.width - 12 - 26 - (me.visible ? me.width + 6 : 0))
                            text: row.modelData.label
                            elide: Text.ElideRight; wrapMode: Text.NoWrap
                            font.pixelSize: 13
                        }
                        Rectangle {
                            id: me
                            objectName: "myGroupMe"
                            visible: row.modelData.me
                            anchors.verticalCenter: parent.verticalCenter
                            width: meText.implicitWidth + 8; height: 16; radius: 4
                            color: "transparent"
                            border.color: root.page.colors["me"]
                            PlainText {
                                id: meText
                                anchors.centerIn: parent
                                text: root.page.texts["Me"]
                                color: root.page.colors["me"]; font.pixelSize: 10; wrapMode: Text.NoWrap
                            }
                        }
                    }
                    TapHandler {
                        onTapped: row.modelData.kind === "group" ? root.page.tapDeviceGroup(row.modelData.name)
                                                                 : root.page.tapUser(row.modelData.name)
                    }
                }
            }
        }
        PeerCardsGrid {
            objectName: "MyGroupPeerView"
            anchors { left: left.right; leftMargin: 12; right: parent.right; top: banner.bottom; bottom: parent.bottom }
            view: root.page.peersView
            look: root.look
        }
    }
}
