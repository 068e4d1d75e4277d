// One open dialog: the dimming mask and the dialog on it. The keys and the mask's clicks
// go to the dialog's model, which decides.
import QtQuick
import Quillon.Core

FocusScope {
    id: entry
    required property var dialog
    anchors.fill: parent
    focus: true
    property real shown: dialog.animated ? 0 : 1
    property real grow: dialog.animated ? 0.92 : 1

    Component.onCompleted: {
        dialog.setMounted(true)
        frame.forceActiveFocus()
        // The layer rebuilds its entries when one is added: a dialog that was closing
        // when its entry was remade goes on leaving.
        if (dialog.closing) leave.start()
        else if (dialog.animated) enter.start()
    }
    Component.onDestruction: if (dialog) dialog.setMounted(false)
    Connections {
        target: entry.dialog
        function onClosingChanged() { if (entry.dialog.closing) { enter.stop(); leave.start() } }
    }
    // The product look's transition: in over 420 ms (an ease-out fade, a spring that grows
    // past full size and settles), out over 170 ms as its reverse (an ease-in fade, a cubic
    // ease-in shrink back to 92 %), each reverse curve read backwards.
    ParallelAnimation {
        id: enter
        NumberAnimation {
            target: entry; property: "shown"; from: 0; to: 1; duration: 420
            easing.type: Easing.BezierSpline; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
        }
        NumberAnimation {
            target: entry; property: "grow"; from: 0.92; to: 1; duration: 420
            easing.type: Easing.BezierSpline; easing.bezierCurve: [0.2, 1.25, 0.35, 1, 1, 1]
        }
    }
    ParallelAnimation {
        id: leave
        NumberAnimation {
            target: entry; property: "shown"; to: 0; duration: 170
            easing.type: Easing.BezierSpline; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
        }
        NumberAnimation {
            target: entry; property: "grow"; to: 0.92; duration: 170
            easing.type: Easing.BezierSpline; easing.bezierCurve: [0.325, 0.81, 0.45, 0.945, 1, 1]
        }
        onFinished: entry.dialog.exitDone()
    }

    Rectangle {
        id: mask
        objectName: "mask"
        anchors.fill: parent
        color: UiCore.theme.mask
        opacity: entry.shown
        MouseArea {
            anchors.fill: parent
            onReleased: (mouse) => {
                const p = mapToItem(frame, mouse.x, mouse.y)
                entry.dialog.maskReleased(p.x >= 0 && p.y >= 0 && p.x <= frame.width && p.y <= frame.height)
            }
        }
    }
    FocusScope {
        id: frame
        objectName: "frame"
        anchors.centerIn: parent
        width: loader.width
        height: loader.height
        focus: true
        opacity: entry.shown
        scale: entry.grow
        Keys.onPressed: (event) => {
            const r = entry.dialog.key(event.key, true)
            if (r === 2) { const next = loader.item.nextItemInFocusChain(true); if (next) next.forceActiveFocus() }
            event.accepted = r !== 0
        }
        Keys.onReleased: (event) => { event.accepted = entry.dialog.key(event.key, false) !== 0 }
        Loader {
            id: loader
            focus: true
            Component.onCompleted: setSource(entry.dialog.view, { dialog: entry.dialog, model: entry.dialog.content })
        }
    }
}
