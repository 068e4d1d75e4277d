// One tab of the file-transfer window (FileManagerPage): the local pane, the remote pane
// and the transfers column on the page colour inside a small margin, the panes taking
// files dropped from the system, and the session's own dialogs over this page only.
import QtQuick
import Quillon.Core

Rectangle {
    id: root
    objectName: "fileManagerPage"
    property QtObject page
    color: Vqk.ftPage
    readonly property real margin: 12
    readonly property real gap: 0
    readonly property var columns: page ? page.columns(width - 2 * margin) : ({ pane: 0, transfers: 0 })

    Row {
        id: body
        x: root.margin
        y: root.margin
        width: root.width - 2 * root.margin
        height: root.height - 2 * root.margin
        Repeater {
            model: 2
            delegate: Item {
                id: column
                required property int index
                readonly property bool local: index === 0
                width: root.columns.pane
                height: body.height
                FileManagerPaneView {
                    objectName: column.local ? "localPane" : "remotePane"
                    anchors.fill: parent
                    anchors.rightMargin: 6
                    anchors.leftMargin: column.local ? 0 : 6
                    pane: root.page ? (column.local ? root.page.localPane : root.page.remotePane) : null
                }
                DropArea {
                    objectName: column.local ? "localDrop" : "remoteDrop"
                    anchors.fill: parent
                    keys: ["text/uri-list"]
                    onDropped: (drop) => {
                        if (!drop.hasUrls || !root.page) return
                        root.page.dropped(drop.urls, column.local)
                        drop.accept(Qt.CopyAction)
                    }
                }
            }
        }
        JobQueueView {
            objectName: "transfers"
            width: root.columns.transfers
            height: body.height
            queue: root.page ? root.page.queue : null
        }
    }

    Item {
        objectName: "pageDialogs"
        anchors.fill: parent
        Repeater {
            model: root.page ? root.page.layer.entries : []
            delegate: DialogEntry { required property var modelData; dialog: modelData }
        }
        Component.onCompleted: if (root.page) root.page.layer.attached = true
        Component.onDestruction: if (root.page) root.page.layer.attached = false
    }
}
