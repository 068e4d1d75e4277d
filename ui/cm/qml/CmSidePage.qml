// The side page of a connection: the file log for a file-transfer connection, nothing
// for the others yet.
import QtQuick
import Quillon.Core

Item {
    id: side
    required property var card
    required property var page
    CmFileLogView {
        anchors.fill: parent
        visible: side.card.client.isFileTransfer
        page: side.page
    }
}
