// The product look's conversation: the messages laid out from the bottom (the newest
// there), each under its time header when it has one, grouped bubbles close together;
// the input below unless read-only. An empty conversation shows its hint, centred.
import QtQuick
import Quillon.Core

Item {
    id: chat
    objectName: "vqkChatView"
    property QtObject model
    readonly property bool dark: Vqk.dark
    readonly property bool readOnly: model ? model.readOnly : true

    component Bubble: Item {
        id: bubble
        property string text
        property bool isMine
        property bool tail
        property real maxWidth
        readonly property color fill: isMine ? "#007AFF" : (chat.dark ? "#3A3A3C" : "#E9E9EB")
        width: body.width
        height: body.height
        Rectangle {
            id: body
            objectName: "chatBubble"
            width: Math.min(label.implicitWidth, bubble.maxWidth - 24) + 24
            height: label.height + 16
            radius: 18
            color: bubble.fill
            // The tail's corner: radius 5 at the bottom on the bubble's own side.
            Rectangle {
                visible: bubble.tail
                width: 18; height: 18; radius: 5
                color: bubble.fill
                anchors.bottom: parent.bottom
                anchors.right: bubble.isMine ? parent.right : undefined
                anchors.left: bubble.isMine ? undefined : parent.left
            }
            TextEdit {
                id: label
                objectName: "chatBubbleText"
                x: 12; y: 8
                width: Math.min(implicitWidth, bubble.maxWidth - 24)
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                readOnly: true
                selectByMouse: true
                font.pixelSize: 14
                color: bubble.isMine || chat.dark ? "white" : "#1D1D1F"
                text: bubble.text
            }
        }
    }

    Column {
        objectName: "chatEmpty"
        anchors.centerIn: list
        visible: list.count === 0
        spacing: 8
        VqkIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "chat-bubbles"
            size: 40
            tint: "grey"
        }
        PlainText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: chat.model ? chat.model.hint : ""
            color: "grey"
            font.pixelSize: 12
            wrapMode: Text.NoWrap
        }
    }

    ListView {
        id: list
        objectName: "chatList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: input.visible ? input.top : parent.bottom
        anchors.margins: 8
        clip: true
        verticalLayoutDirection: ListView.BottomToTop
        model: chat.model ? chat.model.rows : []
        delegate: Item {
            id: row
            required property var modelData
            width: ListView.view.width
            height: column.height + modelData.spaceBelow
            Column {
                id: column
                width: parent.width
                spacing: 4
                PlainText {
                    objectName: "chatTimeHeader"
                    visible: row.modelData.header.length > 0
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: row.modelData.header
                    color: "grey"
                    font.pixelSize: 11
                }
                Item {
                    width: parent.width
                    height: b.height
                    Bubble {
                        id: b
                        anchors.right: row.modelData.mine ? parent.right : undefined
                        anchors.left: row.modelData.mine ? undefined : parent.left
                        maxWidth: parent.width * 0.75
                        text: row.modelData.text
                        isMine: row.modelData.mine
                        tail: row.modelData.tail
                    }
                }
            }
        }
    }

    Item {
        id: input
        objectName: "chatInputBar"
        visible: !chat.readOnly
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: visible ? Math.max(36, field.implicitHeight + 16) + 16 : 0
        Rectangle {
            anchors.fill: parent
            anchors.margins: 8
            radius: 18
            color: chat.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.05)
            border.width: 1
            border.color: chat.dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.08)
            ChatInputEdit {
                id: field
                anchors.left: parent.left
                anchors.right: send.left
                anchors.leftMargin: 12
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                height: implicitHeight
                model: chat.model
                hint: chat.model ? chat.model.inputHint : ""
                textColor: chat.dark ? "white" : "#1D1D1F"
            }
            Rectangle {
                id: send
                objectName: "chatSend"
                readonly property bool active: chat.model !== null && chat.model.hasText
                width: 28; height: 28; radius: 14
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 4
                color: active ? "#007AFF" : (chat.dark ? "#3A3A3C" : "#D1D1D6")
                scale: active ? 1 : 0.86
                Behavior on color { ColorAnimation { duration: 180 } }
                Behavior on scale { NumberAnimation { duration: 180 } }
                VqkIcon { anchors.centerIn: parent; name: "chat-send"; size: 16; tint: "white" }
                MouseArea {
                    anchors.fill: parent
                    enabled: send.active
                    cursorShape: send.active ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: chat.model.send()
                }
            }
        }
    }
}
