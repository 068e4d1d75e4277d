// The preset-password warning: a spinner while the core is asked, its error, or the
// yellow box.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Item {
    id: warning
    required property var model
    implicitWidth: content.implicitWidth
    implicitHeight: content.implicitHeight
    Item {
        id: content
        width: warning.width
        implicitWidth: box.visible ? box.implicitWidth : spinner.visible ? spinner.implicitWidth : failed.implicitWidth
        implicitHeight: box.visible ? box.height : spinner.visible ? spinner.implicitHeight : failed.visible ? failed.implicitHeight : 0
        BusyIndicator { id: spinner; visible: warning.model.state === "waiting"; running: visible; width: 24; height: 24 }
        PlainText { id: failed; visible: warning.model.state === "error"; width: parent.width; text: warning.model.errorText }
        Rectangle {
            id: box
            objectName: "box"
            visible: warning.model.state === "warning"
            width: parent.width
            implicitWidth: Math.max(title.implicitWidth, 200) + 16
            height: column.implicitHeight + 16
            color: "yellow"
            Column {
                id: column
                x: 8; y: 8
                width: parent.width - 16
                spacing: 8
                PlainText { id: title; text: warning.model.title; color: "red"; font.pixelSize: 18; font.bold: true; width: parent.width }
                PlainText { text: warning.model.message; color: "red"; width: parent.width }
            }
        }
    }
}
