// A toast: classic (a rounded box low in the window, 3 s) or the product capsule near the
// top with the kind's icon. It never takes the pointer.
import QtQuick
import QtQuick.Window
import Quillon.Core

Item {
    id: view
    required property var toast
    anchors.fill: parent
    enabled: false
    readonly property var kinds: [["i", "#2E7CF6"], ["\u2713", "#34C759"], ["!", "#FF9500"], ["\u2715", "#FF3B30"]]
    property real shown: 0
    Component.onCompleted: appear.start()
    NumberAnimation { id: appear; target: view; property: "shown"; from: 0; to: 1; duration: view.toast.product ? 520 : 150 }
    NumberAnimation { id: vanish; target: view; property: "shown"; to: 0; duration: 220 }
    Connections { target: view.toast; function onLeavingChanged() { vanish.start() } }

    Rectangle {
        id: box
        opacity: view.shown
        scale: view.toast.product ? 0.9 + 0.1 * view.shown : 1
        x: (view.width - width) / 2
        y: (view.height - height) / 2 * (1 + view.toast.alignY) - (view.toast.product ? (1 - view.shown) * 18 : 0)
        width: row.implicitWidth + (view.toast.product ? 28 : 32)
        height: row.implicitHeight + (view.toast.product ? 18 : 20)
        radius: view.toast.product ? height / 2 : 8
        color: UiCore.theme.toastBackground
        border.width: view.toast.product ? 0.5 : 0
        border.color: UiCore.theme.toastBorder
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            Rectangle {
                visible: view.toast.product
                width: 17; height: 17; radius: 8.5
                color: view.kinds[view.toast.kind][1]
                PlainText { anchors.centerIn: parent; text: view.kinds[view.toast.kind][0]; color: "white"; font.pixelSize: 11; font.bold: true }
            }
            PlainText {
                text: view.toast.text
                width: Math.min(implicitWidth, 420)
                color: UiCore.theme.toastText
                font.pixelSize: view.toast.product ? 13.5 : 14
                font.weight: view.toast.product ? Font.Medium : Font.Normal
            }
        }
    }
}
