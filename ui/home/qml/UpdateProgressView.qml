// The download dialog of an update: its title follows the unpacking, the bar its progress
// (running without a value while the core unpacks).
import QtQuick
import Quillon.Core

AlertFrame {
    id: box
    property var dialog
    property var model
    title: model.title
    minWidth: 300
    maxWidth: 500
    naturalWidth: 452
    actions: UiCore.product ? [] : model.buttons

    Rectangle {
        id: bar
        objectName: "progressBar"
        width: parent.width
        height: 20
        radius: 5
        clip: true
        color: Qt.rgba(UiCore.theme.accent.r, UiCore.theme.accent.g, UiCore.theme.accent.b, 0.18)
        readonly property bool running: box.model.value < 0
        Rectangle {
            visible: !bar.running
            height: parent.height
            radius: 5
            width: parent.width * Math.max(0, box.model.value)
            color: UiCore.theme.accent
        }
        // Without a value a third of the bar sweeps across.
        Rectangle {
            id: sweep
            visible: bar.running
            height: parent.height
            radius: 5
            width: parent.width / 3
            color: UiCore.theme.accent
            NumberAnimation on x {
                running: bar.running
                from: -sweep.width; to: bar.width
                duration: 1200; loops: Animation.Infinite
            }
        }
    }
    ButtonRow { visible: UiCore.product; buttons: box.model.buttons; width: parent.width }
}
