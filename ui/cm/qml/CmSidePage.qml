// The side page of a connection: the file log for a file-transfer connection, the chat with
// the connection's peer for any other (read-only once the connection has ended).
import QtQuick
import Quillon.Core
import Quillon.Remote

Item {
    id: side
    required property var card
    required property var page
    CmFileLogView {
        anchors.fill: parent
        visible: side.card.client.isFileTransfer
        page: side.page
    }
    ChatPage {
        objectName: "cmChatPage"
        anchors.fill: parent
        visible: !side.card.client.isFileTransfer && side.page.chat !== null
        model: side.page.chat
    }
}
