// The "Do this for all conflicts" box of a file question, shown when the question offers it.
import QtQuick
import Quillon.Core

Row {
    id: row
    property var model
    objectName: "applyToAll"
    visible: row.model.showCheckbox
    spacing: 6
    Rectangle {
        width: 16; height: 16; radius: 3
        border.width: 1
        border.color: UiCore.theme.outlineButtonBorder
        color: row.model.checked ? UiCore.theme.primaryButton : "transparent"
        PlainText {
            anchors.centerIn: parent
            visible: row.model.checked
            text: "\u2713"
            color: UiCore.theme.primaryButtonText
            font.pixelSize: 12
        }
        MouseArea { anchors.fill: parent; onClicked: row.model.toggle() }
    }
    PlainText {
        text: row.model.checkLabel
        anchors.verticalCenter: parent.verticalCenter
        MouseArea { anchors.fill: parent; onClicked: row.model.toggle() }
    }
}
