// The update dialog: the release notes, scrolling in a box at most 380 x 260, and its
// buttons (Later only when the update is not forced).
import QtQuick
import Quillon.Core

AlertFrame {
    id: box
    property var dialog
    property var model
    title: model.title
    minWidth: 300
    maxWidth: 452
    naturalWidth: Math.min(380, notes.implicitWidth)
    actions: UiCore.product ? [] : model.buttons
    Flickable {
        objectName: "updateNotes"
        width: Math.min(380, parent.width)
        height: Math.min(260, notes.implicitHeight)
        contentHeight: notes.implicitHeight
        clip: true
        PlainText {
            id: notes
            width: parent.width
            text: box.model.notes
            lineHeight: 1.5
            font.pixelSize: 13
        }
    }
    ButtonRow { visible: UiCore.product; buttons: box.model.buttons; width: parent.width }
}
