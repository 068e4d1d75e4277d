// A pane's action bar: Home, Create Folder, Delete and More, and the transfer button, Send in the local pane
// (at the right) and Receive in the remote one (at the left, towards the local pane).
// Delete and the transfer button act only on a selection that is not drives alone.
import QtQuick
import Quillon.Core

Item {
    id: bar
    property QtObject pane
    implicitHeight: 38
    height: 38
    Row {
        id: tools
        anchors.verticalCenter: parent.verticalCenter
        x: bar.pane.isLocal ? 8 : bar.width - width - 8
        spacing: 2
        VqkToolButton { objectName: "actionHome"; icon: "ft-home"; hasAction: true; toolTip: bar.pane.texts["Home"]; onTapped: bar.pane.home() }
        VqkToolButton {
            objectName: "actionCreateFolder"
            icon: "ft-folder-plus"
            hasAction: true
            toolTip: bar.pane.texts["Create Folder"]
            onTapped: bar.pane.showCreateFolderDialog()
        }
        VqkToolButton {
            objectName: "actionDelete"
            icon: "ft-trash"
            hasAction: bar.pane.canAct
            toolTip: bar.pane.texts["Delete"]
            onTapped: bar.pane.deleteSelected()
        }
        VqkToolButton {
            id: more
            objectName: "actionMore"
            icon: "ft-more"
            hasAction: true
            toolTip: bar.pane.texts["More"]
            // The menu opens where the pointer pressed it.
            HoverHandler { id: pointer }
            onTapped: bar.pane.openMoreMenu(more, more.mapToItem(null, pointer.point.position.x, pointer.point.position.y))
        }
    }
    VqkPillButton {
        objectName: "transferButton"
        anchors.verticalCenter: parent.verticalCenter
        x: bar.pane.isLocal ? bar.width - width - 8 : 8
        text: bar.pane.isLocal ? bar.pane.texts["Send"] : bar.pane.texts["Receive"]
        trailingIcon: bar.pane.isLocal ? "ft-arrow-right" : ""
        leadingIcon: bar.pane.isLocal ? "" : "ft-arrow-left"
        hasAction: bar.pane.canAct
        onTapped: bar.pane.transfer()
    }
}
