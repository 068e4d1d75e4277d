// The password a shared book keeps for a peer: a blue key and the title, the hidden field
// with its eye, the amber warning of a book other people read, a bar while it is stored,
// and Cancel, Remove (red, when the peer has one) and OK.
import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Quillon.Core

AlertFrame {
    id: box
    property var dialog
    property var model
    readonly property bool product: UiCore.product
    minWidth: 300
    maxWidth: 500
    naturalWidth: 400
    actions: product ? [] : model.buttons

    Row {
        spacing: 8
        width: parent.width
        Shape {
            width: 16; height: 16
            anchors.verticalCenter: parent.verticalCenter
            ShapePath {
                strokeWidth: -1
                fillColor: "#0071ff"
                PathSvg { path: "M 5 3 A 3.5 3.5 0 1 0 5 10 A 3.5 3.5 0 1 0 5 3 Z M 5 5.3 A 1.2 1.2 0 1 1 5 7.7 A 1.2 1.2 0 1 1 5 5.3 Z M 8 5.8 L 15 5.8 L 15 7.2 L 14 7.2 L 14 9.5 L 12.5 9.5 L 12.5 7.2 L 11.5 7.2 L 11.5 9 L 10 9 L 10 7.2 L 8 7.2 Z" }
            }
        }
        PlainText {
            objectName: "title"
            text: box.model.title
            width: parent.width - 24
            elide: Text.ElideRight
            font.pixelSize: box.product ? 15 : 21
            font.weight: box.product ? Font.DemiBold : Font.Normal
        }
    }
    PasswordField {
        objectName: "password"
        width: parent.width
        model: box.model.field
    }
    Row {
        objectName: "shareWarning"
        visible: box.model.warning.length > 0
        width: parent.width
        spacing: 6
        Rectangle {
            width: 14; height: 14; radius: 7
            color: "#ffb300"
            PlainText { anchors.centerIn: parent; text: "i"; color: "white"; font.pixelSize: 10; font.bold: true }
        }
        PlainText {
            width: parent.width - 20
            text: box.model.warning
            font.pixelSize: 12
            color: UiCore.theme.subText
        }
    }
    ProgressBar {
        objectName: "progress"
        visible: box.model.inProgress
        indeterminate: true
        width: parent.width
    }
    ButtonRow { visible: box.product; buttons: box.model.buttons; width: parent.width }
}
