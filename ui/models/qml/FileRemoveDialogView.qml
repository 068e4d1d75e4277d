// Before a deletion: a red warning with the title, the path, "This is irreversible!" in
// red and, for the files of a directory, the box for the rest; Cancel and OK.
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
    PlainText { objectName: "content"; text: box.model.text; width: parent.width; wrapMode: Text.WrapAnywhere }
    PlainText {
        objectName: "warning"
        text: box.model.warning
        color: "#ff0000"
        font.bold: true
        width: parent.width
        wrapMode: Text.Wrap
    }
    Row {
        objectName: "applyToAll"
        visible: box.model.showCheckbox
        spacing: 6
        Rectangle {
            width: 16; height: 16; radius: 3
            border.width: 1
            border.color: UiCore.theme.outlineButtonBorder
            color: box.model.checked ? UiCore.theme.primaryButton : "transparent"
            PlainText {
                anchors.centerIn: parent
                visible: box.model.checked
                text: "\u2713"
                color: UiCore.theme.primaryButtonText
                font.pixelSize: 12
            }
            MouseArea { anchors.fill: parent; onClicked: box.model.toggle() }
        }
        PlainText {
            text: box.model.checkLabel
            anchors.verticalCenter: parent.verticalCenter
            MouseArea { anchors.fill: parent; onClicked: box.model.toggle() }
        }
    }
    ButtonRow { visible: UiCore.product; buttons: box.model.buttons; width: parent.width }
}
