// A toast: classic (a rounded box low in the window, 3 s) or the product's frosted capsule
// near the top with the kind's icon. It never takes the pointer.
import QtQuick
import QtQuick.Window
import Qt5Compat.GraphicalEffects
import Quillon.Core

Item {
    id: view
    required property var toast
    // What lies behind the toast, blurred behind the product capsule (none: the plain fill).
    property Item backdrop: null
    anchors.fill: parent
    enabled: false
    readonly property var kinds: [["i", "#2E7CF6"], ["\u2713", "#34C759"], ["!", "#FF9500"], ["\u2715", "#FF3B30"]]
    readonly property bool product: toast.product
    // The software renderer has no shaders: there the capsule keeps its plain fill.
    readonly property bool blurred: product && backdrop !== null && GraphicsInfo.api !== GraphicsInfo.Software
    // Entry and exit: `shown` is the opacity, `motion` the eased lift and scale.
    property real shown: 0
    property real motion: 0
    Component.onCompleted: appear.start()
    ParallelAnimation {
        id: appear
        // The capsule's opacity follows the first 40 % of its 520 ms entry; its motion an
        // elastic curve of period 0.4.
        NumberAnimation { target: view; property: "shown"; from: 0; to: 1; duration: view.product ? 208 : 150 }
        NumberAnimation {
            target: view; property: "motion"; from: 0; to: 1; duration: view.product ? 520 : 150
            easing.type: view.product ? Easing.OutElastic : Easing.Linear
            easing.amplitude: 1; easing.period: 0.4
        }
    }
    ParallelAnimation {
        id: vanish
        // Played as the 220 ms reverse of the entry: an ease-in opacity and a cubic
        // ease-in motion, each read backwards.
        NumberAnimation {
            target: view; property: "shown"; to: 0; duration: 220
            easing.type: Easing.BezierSpline; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
        }
        NumberAnimation {
            target: view; property: "motion"; to: 0; duration: 220
            easing.type: Easing.BezierSpline; easing.bezierCurve: [0.325, 0.81, 0.45, 0.945, 1, 1]
        }
    }
    Connections { target: view.toast; function onLeavingChanged() { appear.stop(); vanish.start() } }

    Item {
        id: box
        opacity: Math.max(0, Math.min(1, view.shown))
        scale: view.product ? 0.9 + 0.1 * view.motion : 1
        x: (view.width - width) / 2
        y: (view.height - height) / 2 * (1 + view.toast.alignY) - (view.product ? (1 - view.motion) * 18 : 0)
        width: row.implicitWidth + (view.product ? 28 : 32)
        height: row.implicitHeight + (view.product ? 18 : 20)
        readonly property real radius: view.product ? height / 2 : 8

        Loader {
            anchors.fill: parent
            active: view.blurred
            sourceComponent: Item {
                ShaderEffectSource {
                    id: behind
                    anchors.fill: parent
                    visible: false
                    live: true
                    sourceItem: view.backdrop
                    sourceRect: {
                        const p = view.mapToItem(view.backdrop, box.x, box.y)
                        return Qt.rect(p.x, p.y, box.width, box.height)
                    }
                }
                FastBlur { id: blur; anchors.fill: parent; source: behind; radius: 64; visible: false }
                Rectangle { id: shape; anchors.fill: parent; radius: box.radius; visible: false }
                // The page is drawn over the window's background, which its layer lacks.
                Rectangle { anchors.fill: parent; radius: box.radius; color: UiCore.theme.background }
                OpacityMask { anchors.fill: parent; source: blur; maskSource: shape }
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: box.radius
            color: UiCore.theme.toastBackground
            border.width: view.product ? 0.5 : 0
            border.color: UiCore.theme.toastBorder
        }
        Row {
            id: row
            // The capsule's padding: 12 left, 16 right, 9 above and below.
            x: view.product ? 12 : 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Rectangle {
                visible: view.product
                anchors.verticalCenter: parent.verticalCenter
                width: 17; height: 17; radius: 8.5
                color: view.kinds[view.toast.kind][1]
                PlainText { anchors.centerIn: parent; text: view.kinds[view.toast.kind][0]; color: "white"; font.pixelSize: 11; font.bold: true }
            }
            PlainText {
                text: view.toast.text
                width: Math.min(implicitWidth, 420)
                color: UiCore.theme.toastText
                font.pixelSize: view.product ? 13.5 : 14
                font.weight: view.product ? Font.Medium : Font.Normal
                font.letterSpacing: view.product ? -0.1 : 0
            }
        }
    }
}
