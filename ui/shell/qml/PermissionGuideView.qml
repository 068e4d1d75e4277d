// The permission guide dialog: the permission list, the note, and Later.
import QtQuick
import Quillon.Core

AlertFrame {
    id: box
    property var dialog
    property var model
    title: model.title
    minWidth: 420
    maxWidth: 500
    naturalWidth: 420
    actions: UiCore.product ? [] : model.buttons
    Item {
        width: parent.width
        height: guide.height - 12
        VqkPermissionList { id: guide; y: -12; x: -32; width: parent.width + 64; list: box.model.list }
    }
    PlainText {
        objectName: "guideNote"
        width: parent.width
        text: box.model.note
        font.pixelSize: 12
        color: UiCore.theme.subText
    }
    ButtonRow { visible: UiCore.product; buttons: box.model.buttons; width: parent.width }
}
