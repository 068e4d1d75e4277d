// "Disconnect all devices?" with its warning icon and the box that keeps asking.
import QtQuick
import Quillon.Core

AlertFrame {
    id: box
    property var dialog
    property var model
    minWidth: 280
    maxWidth: 500
    actions: UiCore.product ? [] : model.buttons
    Row {
        spacing: 8
        AlertIcon { name: "warning"; tint: "#ff4d4f"; width: 28; height: 28 }
        PlainText { text: box.model.title; font.pixelSize: 21; anchors.verticalCenter: parent.verticalCenter }
    }
    PlainText { text: box.model.text; width: parent.width }
    Row {
        objectName: "confirmBox"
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
