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
    readonly property var columns: page ? page.columns(width - 2 * margin) : ({ pane: 0, transfers: 0 })

    Row {
        id: body
        x: root.margin
        y: root.margin
        width: root.width - 2 * root.margin
        height: root.height - 2 * root.margin
        PaneColumn { isLocal: true }
        PaneColumn { isLocal: false }
        // The same gap before the transfers as between the panes.
        Item {
            width: root.columns.transfers
            height: body.height
            JobQueueView {
                objectName: "transfers"
                anchors.fill: parent
                anchors.leftMargin: 6
                queue: root.page ? root.page.queue : null
            }
        }
    }

    // One pane.
    component PaneColumn: Item {
        id: column
        property bool isLocal
        width: root.columns.pane
        height: body.height
        FileManagerPaneView {
            objectName: column.isLocal ? "localPane" : "remotePane"
            anchors.fill: parent
            anchors.rightMargin: 6
            anchors.leftMargin: column.isLocal ? 0 : 6
            pane: root.page ? (column.isLocal ? root.page.localPane : root.page.remotePane) : null
        }
    }

    // Files dragged from the system onto either pane; the page decides what a drop on
    // each side does.
    DropArea {
        objectName: "paneDrop"
        x: body.x
        y: body.y
        width: 2 * root.columns.pane
        height: body.height
        keys: ["text/uri-list"]
        onDropped: (drop) => {
            if (!drop.hasUrls || !root.page) return
            root.page.dropped(drop.urls, drop.x < root.columns.pane)
            drop.accept(Qt.CopyAction)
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
