// A control-centre tile (VqkCCTile). With a tap action, a press shrinks it to 94 % and the
// release springs back; each completed tap restarts a ripple from where it was pressed.
// On: the accent (light) or white (dark) with a glow of the accent; off: a translucent
// fill that follows hover. Column or row layout of icon, label and value (in the row
// layout the value under the label).
import QtQuick
import Qt5Compat.GraphicalEffects
import Quillon.Core

Item {
    id: tile
    property string icon
    property string label
    property string value
    property bool on: false
    property bool hasAction: false
    property color accent: "#FF007AFF"
    property bool rowLayout: false
    property real press: 0
    property real ripple: 1
    property bool releasing: false
    signal tapped()
    readonly property var face: Vqk.tileFace(tile.on, st.hovered, tile.accent)
    readonly property color contentColor: face.content
    implicitHeight: 64
    implicitWidth: 120
    VqkTileState {
        id: st
        objectName: "tileState"
        actionable: tile.hasAction
        onTapped: tile.tapped()
        onRippled: { rippleRun.stop(); tile.ripple = 0; rippleRun.start(); }
    }
    NumberAnimation { id: pressIn; target: tile; property: "press"; to: 1; duration: 120 * (1 - tile.press) }
    NumberAnimation {
        id: pressOut; target: tile; property: "press"; to: 0; duration: 520 * tile.press
        onFinished: tile.releasing = false
    }
    NumberAnimation { id: rippleRun; target: tile; property: "ripple"; from: 0; to: 1; duration: 650 }
    Connections {
        target: st
        function onChanged() {
            if (st.pressed && !pressIn.running && tile.press < 1) {
                pressOut.stop(); tile.releasing = false; pressIn.start();
            } else if (!st.pressed && tile.press > 0 && !pressOut.running) {
                pressIn.stop(); tile.releasing = true; pressOut.start();
            }
        }
    }
    Item {
        id: body
        objectName: "tileBody"
        anchors.fill: parent
        scale: Vqk.tileScale(tile.press, tile.releasing)
        Rectangle {
            id: faceRect
            objectName: "tileFace"
            anchors.fill: parent
            radius: 18
            color: tile.face.fill
            Behavior on color { ColorAnimation { duration: 260; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.215, 0.61, 0.355, 1, 1, 1] } }
            layer.enabled: tile.on
            layer.effect: DropShadow { verticalOffset: 4; radius: 14; samples: 29; color: tile.face.border; transparentBorder: true }
        }
        Rectangle { id: rippleMask; anchors.fill: parent; radius: 18; visible: false }
        Canvas {
            id: rippleLayer
            anchors.fill: parent
            visible: rippleRun.running
            property real t: tile.ripple
            onTChanged: requestPaint()
            layer.enabled: true
            layer.effect: OpacityMask { maskSource: rippleMask }
            onPaint: {
                const g = getContext("2d");
                g.reset();
                const e = Vqk.curve("easeOutCubic", t);
                const r = Math.max(width, height) * 1.1 * e;
                const c = tile.contentColor;
                const p = st.tapPosition;
                g.fillStyle = Qt.rgba(c.r, c.g, c.b, 0.18 * (1 - e));
                g.beginPath(); g.arc(p.x, p.y, r, 0, 2 * Math.PI); g.fill();
                g.strokeStyle = Qt.rgba(c.r, c.g, c.b, 0.35 * (1 - e));
                g.lineWidth = 2;
                g.beginPath(); g.arc(p.x, p.y, 0.8 * r, 0, 2 * Math.PI); g.stroke();
            }
        }
        Column {
            visible: !tile.rowLayout
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            leftPadding: 4
            rightPadding: 4
            VqkIcon {
                visible: tile.icon.length > 0
                anchors.horizontalCenter: parent.horizontalCenter
                name: tile.icon; size: 18; tint: tile.contentColor
            }
            Item { width: 1; height: 4; visible: tile.icon.length > 0 }
            PlainText {
                objectName: "tileLabel"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, tile.width - 8)
                text: tile.label
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: tile.contentColor
            }
            PlainText {
                visible: tile.value.length > 0
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, tile.width - 8)
                text: tile.value
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 11
                color: tile.contentColor
                opacity: 0.7
            }
        }
        Row {
            visible: tile.rowLayout
            x: 10
            width: parent.width - 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 9
            Rectangle {
                visible: tile.icon.length > 0
                width: 30; height: 30; radius: 15
                anchors.verticalCenter: parent.verticalCenter
                color: Vqk.iconCircle(tile.on)
                VqkIcon { anchors.centerIn: parent; name: tile.icon; size: 16; tint: tile.contentColor }
            }
            // The label, and the value under it when there is one.
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - (tile.icon.length > 0 ? 39 : 0)
                PlainText {
                    width: parent.width
                    text: tile.label
                    maximumLineCount: tile.value.length > 0 ? 1 : 2
                    elide: Text.ElideRight
                    lineHeight: 1.25
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: tile.contentColor
                }
                PlainText {
                    visible: tile.value.length > 0
                    width: parent.width
                    text: tile.value
                    wrapMode: Text.NoWrap
                    elide: Text.ElideRight
                    font.pixelSize: 11
                    color: tile.contentColor
                    opacity: 0.7
                }
            }
        }
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: tile.hasAction ? Qt.PointingHandCursor : Qt.ArrowCursor
        onEntered: st.enter()
        onExited: st.exit()
        onPressed: st.press(mouseX, mouseY)
        onReleased: st.release()
        onCanceled: st.cancel()
        onClicked: st.tap()
    }
}
