// The tab bar's badge while the selected session has the pointer locked: a mouse and how
// to leave the mode, on orange.
import QtQuick
import QtQuick.Shapes
import Quillon.Core

Rectangle {
    id: hint
    objectName: "relativeMouseModeHint"
    property var model
    visible: model ? model.shown : false
    implicitWidth: row.implicitWidth + 16
    implicitHeight: 24
    radius: 6
    color: "#f59e0b"

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        // A mouse: its body, the split between the buttons and the wheel.
        Shape {
            width: 12; height: 16
            anchors.verticalCenter: parent.verticalCenter
            ShapePath {
                strokeColor: "white"
                strokeWidth: 1.5
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                PathSvg { path: "M 6 1 A 5 5 0 0 1 11 6 L 11 10 A 5 5 0 0 1 1 10 L 1 6 A 5 5 0 0 1 6 1 Z M 1 6.5 L 11 6.5 M 6 1 L 6 6.5" }
            }
            Rectangle { x: 5.25; y: 3; width: 1.5; height: 2.5; radius: 0.75; color: "white" }
        }
        PlainText {
            objectName: "relativeMouseModeHintText"
            anchors.verticalCenter: parent.verticalCenter
            text: hint.model ? hint.model.text : ""
            wrapMode: Text.NoWrap
            color: "white"
            font.pixelSize: 12
            font.weight: Font.Medium
        }
    }
}
