// Before a transfer overwrites a file: a red warning with the title, the question in bold,
// the path, the tip when both files are the same and, when offered, the box for the rest
// of the send; Cancel, Skip and OK.
import QtQuick
import Quillon.Core

AlertFrame {
    id: box
    property var dialog
    property var model
    minWidth: 400
    maxWidth: 400
    actions: UiCore.product ? [] : model.buttons
    Row {
        spacing: 8
        width: parent.width
        AlertIcon { name: "warning"; tint: "#ff4d4f"; width: 28; height: 28 }
        PlainText {
            objectName: "title"
            text: box.model.title
            width: parent.width - 36
            wrapMode: Text.Wrap
            font.pixelSize: UiCore.product ? 15 : 21
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    PlainText {
        objectName: "question"
        text: box.model.question
        font.bold: true
        width: parent.width
        wrapMode: Text.Wrap
    }
    PlainText { objectName: "content"; text: box.model.text; width: parent.width; wrapMode: Text.WrapAnywhere }
    PlainText {
        objectName: "identical"
        visible: box.model.identical
        text: box.model.identicalTip
        font.weight: Font.Medium
        width: parent.width
        wrapMode: Text.Wrap
    }
    FileApplyToAll { model: box.model }
    ButtonRow { visible: UiCore.product; buttons: box.model.buttons; width: parent.width }
}
