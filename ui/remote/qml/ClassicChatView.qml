// The classic look's conversation: bubbles without avatars or names, the newest at the
// bottom, the time under each text and a separator above each day's first message; the
// input toolbar below unless read-only.
import QtQuick
import Quillon.Core

Item {
    id: chat
    objectName: "classicChatView"
    property QtObject model
    readonly property bool readOnly: model ? model.readOnly : true

    ListView {
        id: list
        objectName: "chatList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: bar.visible ? bar.top : parent.bottom
        anchors.margins: 8
        clip: true
        spacing: 6
        verticalLayoutDirection: ListView.BottomToTop
        model: chat.model ? chat.model.rows : []
        delegate: Column {
            id: row
            required property var modelData
            width: ListView.view.width
            spacing: 6
            PlainText {
                objectName: "chatDaySeparator"
                visible: row.modelData.daySeparator.length > 0
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: row.modelData.daySeparator
                color: "grey"
                font.pixelSize: 11
            }
            Item {
                width: parent.width
                height: bubble.height
                Rectangle {
                    id: bubble
                    objectName: "chatBubble"
                    readonly property bool mine: row.modelData.mine
                    readonly property real maxWidth: parent.width * 0.7
                    anchors.right: mine ? parent.right : undefined
                    anchors.left: mine ? undefined : parent.left
                    width: Math.min(Math.max(label.implicitWidth, time.implicitWidth), maxWidth - 16) + 16
                    height: label.height + time.height + 12
                    radius: 8
                    color: mine ? "#0071FF" : "#607D8B"
                    // The sharp corner at the top on the bubble's own side.
                    Rectangle {
                        width: 8; height: 8; radius: 2
                        color: bubble.color
                        anchors.top: parent.top
                        anchors.right: bubble.mine ? parent.right : undefined
                        anchors.left: bubble.mine ? undefined : parent.left
                    }
                    TextEdit {
                        id: label
                        objectName: "chatBubbleText"
                        x: 8; y: 6
                        width: bubble.width - 16
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        readOnly: true
                        selectByMouse: true
                        horizontalAlignment: bubble.mine ? TextEdit.AlignRight : TextEdit.AlignLeft
                        color: "white"
                        font.pixelSize: 13
                        text: row.modelData.text
                    }
                    PlainText {
                        id: time
                        anchors.top: label.bottom
                        x: 8
                        width: bubble.width - 16
                        horizontalAlignment: bubble.mine ? Text.AlignRight : Text.AlignLeft
                        color: "white"
                        font.pixelSize: 11
                        wrapMode: Text.NoWrap
                        text: row.modelData.time
                    }
                }
            }
        }
    }

    Rectangle {
        id: bar
        objectName: "chatInputBar"
        visible: !chat.readOnly
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: visible ? Math.max(40, field.implicitHeight + 20) : 0
        color: UiCore.theme.background
        Rectangle { width: parent.width; height: 1; color: Qt.rgba(0.5, 0.5, 0.5, 0.3) }
        ChatInputEdit {
            id: field
            anchors.left: parent.left
            anchors.right: send.left
            anchors.leftMargin: 10
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            height: implicitHeight
            model: chat.model
            hint: chat.model ? chat.model.hint : ""
            pixelSize: 13
        }
        Rectangle {
            id: send
            objectName: "chatSend"
            readonly property bool active: chat.model !== null && chat.model.hasText
            width: 30; height: 30; radius: 15
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            color: "#0071FF"
            opacity: active ? 1 : 0.5
            VqkIcon { anchors.centerIn: parent; name: "chat-send"; size: 16; tint: "white" }
            MouseArea { anchors.fill: parent; enabled: send.active; onClicked: chat.model.send() }
        }
    }
}
