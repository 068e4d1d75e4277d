// The classic home's right-hand pane over a ConnectionPage: the card with the title, the
// remote-ID field and its candidates, the relay toggle, Connect and the kind menu; under
// it the peer tabs and, unless the build is outgoing only, the online status line.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Rectangle {
    id: root
    property var page
    // The peer tabs and the online status line, given by the home page.
    property Component peerTabs: null
    property Component onlineStatus: null
    color: UiCore.theme.background

    Column {
        id: top
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 20 }
        spacing: 0
        Rectangle {
            id: card
            objectName: "connectionCard"
            width: 360
            height: cardColumn.implicitHeight + 40
            radius: 13
            color: UiCore.theme.card
            Column {
                id: cardColumn
                anchors { left: parent.left; right: parent.right; top: parent.top; margins: 20 }
                spacing: 12
                Row {
                    spacing: 6
                    PlainText {
                        objectName: "connectionTitle"
                        text: root.page.title
                        wrapMode: Text.NoWrap
                        font.pixelSize: 22
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 12
                        width: Math.min(implicitWidth, cardColumn.width - 24)
                    }
                    Rectangle {
                        width: 16; height: 16; radius: 8
                        anchors.verticalCenter: parent.verticalCenter
                        color: "transparent"
                        border.color: UiCore.theme.subText
                        PlainText { anchors.centerIn: parent; text: "?"; font.pixelSize: 11; color: UiCore.theme.subText }
                        HoverHandler { id: tipHover }
                        ToolTip.visible: tipHover.hovered
                        ToolTip.delay: 300
                        ToolTip.text: root.page.titleTip
                    }
                }
                TextField {
                    id: field
                    objectName: "remoteIdField"
                    width: parent.width
                    font.family: "WorkSans"
                    font.pixelSize: 22
                    placeholderText: root.page.hintVisible ? root.page.hint : ""
                    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhSensitiveData
                    text: root.page.idController.text
                    onTextEdited: root.page.edited(text, cursorPosition)
                    onActiveFocusChanged: {
                        root.page.setFieldFocused(activeFocus)
                        if (activeFocus) selectAll()
                    }
                    onAccepted: root.page.onConnect(0)
                    Connections {
                        target: root.page.idController
                        function onChanged() {
                            if (field.text !== root.page.idController.text) {
                                field.text = root.page.idController.text
                            }
                            if (field.activeFocus) field.cursorPosition = root.page.idController.caret
                        }
                    }
                    Connections {
                        target: root.page
                        function onUnfocusField() { field.focus = false; root.forceActiveFocus() }
                    }
                    Popup {
                        id: candidates
                        objectName: "candidates"
                        y: field.height
                        width: Math.min(319, field.width)
                        height: root.page.candidateListHeight
                        padding: 0
                        visible: field.activeFocus && root.page.candidatesOpen
                        closePolicy: Popup.NoAutoClose
                        background: Rectangle { radius: 5; color: UiCore.theme.card; border.color: UiCore.theme.dialogBorder }
                        contentItem: Item {
                            ListView {
                                id: list
                                anchors { fill: parent; topMargin: 5 }
                                visible: !root.page.candidatesLoading
                                clip: true
                                model: root.page.candidates
                                // A mouse area, not a tap handler: the press must not reach
                                // the controls under the list.
                                delegate: MouseArea {
                                    objectName: "candidate:" + peerId
                                    width: list.width
                                    height: 46
                                    hoverEnabled: true
                                    onClicked: root.page.selectCandidate(index)
                                    Rectangle {
                                        anchors.fill: parent
                                        color: parent.containsMouse ? Qt.rgba(0.5, 0.5, 0.5, 0.12) : "transparent"
                                    }
                                    Rectangle {
                                        id: dot
                                        width: 8; height: 8; radius: 4
                                        x: 10; anchors.verticalCenter: parent.verticalCenter
                                        color: online ? "#34c759" : "#c7c7cc"
                                    }
                                    Column {
                                        anchors { left: dot.right; leftMargin: 10; right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
                                        PlainText {
                                            width: parent.width; wrapMode: Text.NoWrap; elide: Text.ElideRight
                                            text: alias.length > 0 ? alias + " (" + peerId + ")" : formattedId
                                        }
                                        PlainText {
                                            width: parent.width; wrapMode: Text.NoWrap; elide: Text.ElideRight
                                            visible: text.length > 0
                                            font.pixelSize: 11; color: UiCore.theme.subText
                                            text: username.length > 0 || hostname.length > 0 ? username + "@" + hostname : ""
                                        }
                                    }
                                }
                            }
                            BusyIndicator {
                                objectName: "candidatesLoading"
                                visible: root.page.candidatesLoading
                                running: visible
                                width: 24; height: 24
                                anchors.centerIn: parent
                            }
                        }
                    }
                }
                Row {
                    anchors.right: parent.right
                    spacing: 8
                    Rectangle {
                        objectName: "relayToggle"
                        width: segments.width; height: 28; radius: 8
                        color: "transparent"
                        border.color: UiCore.theme.outlineButtonBorder
                        clip: true
                        Row {
                            id: segments
                            Repeater {
                                model: root.page.relaySegments
                                delegate: Rectangle {
                                    objectName: "relay:" + modelData.relay
                                    readonly property bool selected: modelData.relay === root.page.forceRelay
                                    width: label.implicitWidth + 20; height: 28; radius: 8
                                    color: selected ? "#0071FF" : "transparent"
                                    PlainText {
                                        id: label
                                        anchors.centerIn: parent
                                        text: modelData.label
                                        font.pixelSize: 12
                                        color: parent.selected ? "white" : UiCore.theme.text
                                    }
                                    HoverHandler { id: segHover }
                                    ToolTip.visible: segHover.hovered
                                    ToolTip.text: modelData.tip
                                    TapHandler { onTapped: root.page.setForceRelay(modelData.relay) }
                                }
                            }
                        }
                    }
                    Button {
                        objectName: "connectButton"
                        height: 28
                        text: root.page.connectLabel
                        onClicked: root.page.onConnect(0)
                    }
                    Rectangle {
                        id: kindButton
                        objectName: "kindMenuButton"
                        width: 28; height: 28; radius: 4
                        color: "transparent"
                        border.color: UiCore.theme.outlineButtonBorder
                        PlainText {
                            anchors.centerIn: parent
                            text: "\u2026"
                            rotation: root.page.menuOpen ? 180 : 0
                            font.pixelSize: 14
                        }
                        property point pressedAt
                        TapHandler {
                            onPressedChanged: if (pressed) kindButton.pressedAt = point.position
                            onTapped: {
                                kindMenu.x = kindButton.pressedAt.x
                                kindMenu.y = kindButton.pressedAt.y
                                root.page.openMenu()
                                kindMenu.open()
                            }
                        }
                        Popup {
                            id: kindMenu
                            objectName: "kindMenu"
                            padding: 4
                            property int chosen: -1
                            onAboutToShow: chosen = -1
                            onClosed: root.page.closeMenu(chosen)
                            background: Rectangle { radius: 6; color: UiCore.theme.card; border.color: UiCore.theme.dialogBorder }
                            contentItem: Column {
                                Repeater {
                                    model: root.page.kindEntries
                                    delegate: ItemDelegate {
                                        objectName: "kind:" + (index + 1)
                                        width: 180; height: 28
                                        text: modelData
                                        onClicked: { kindMenu.chosen = index + 1; kindMenu.close() }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    Rectangle {
        id: divider
        anchors { left: parent.left; right: parent.right; top: top.bottom; topMargin: 12 }
        height: 1
        color: UiCore.theme.dialogBorder
    }
    Loader {
        objectName: "peerTabs"
        anchors { left: parent.left; right: parent.right; top: divider.bottom; bottom: status.top }
        sourceComponent: root.peerTabs
    }
    Item {
        id: status
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: root.page.showOnlineStatus ? statusLoader.height + 1 : 0
        visible: root.page.showOnlineStatus
        Rectangle { width: parent.width; height: 1; color: UiCore.theme.dialogBorder }
        Loader { id: statusLoader; objectName: "onlineStatus"; y: 1; width: parent.width; height: item ? item.implicitHeight : 0; sourceComponent: root.onlineStatus }
    }
    Component.onCompleted: Qt.callLater(root.page.afterFirstFrame)
}
