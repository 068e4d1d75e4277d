// A pill button 36 high with a tone: primary filled with white content and a soft shadow,
// the others the tone at 15 % (secondary 8 %), 7 % more hovered. Pressing scales it to 0.96
// within 90 ms, releasing springs back over 320 ms. Takes no focus.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Item {
    id: b
    property string label
    property string icon
    property string tone: "primary"
    property string tooltip
    signal tapped()
    signal pressedAt(point at)
    VqkCmPalette { id: pal }
    readonly property color toneColour: pal.tone(tone)
    readonly property bool primary: tone === "primary"
    implicitHeight: 36
    implicitWidth: content.implicitWidth + 28
    activeFocusOnTab: false
    scale: mouse.pressed ? 0.96 : 1
    Behavior on scale { NumberAnimation { duration: mouse.pressed ? 90 : 320; easing.type: mouse.pressed ? Easing.OutQuad : Easing.OutBack } }
    Rectangle {
        visible: b.primary
        anchors.fill: face
        anchors.topMargin: 3
        anchors.bottomMargin: -3
        radius: face.radius
        color: Qt.rgba(b.toneColour.r, b.toneColour.g, b.toneColour.b, 0.28)
    }
    Rectangle {
        id: face
        objectName: "pillFace"
        anchors.fill: parent
        radius: height / 2
        color: b.primary ? (mouse.containsMouse ? Qt.darker(b.toneColour, 1.09) : b.toneColour)
                         : Qt.rgba(b.toneColour.r, b.toneColour.g, b.toneColour.b,
                                   (b.tone === "secondary" ? 0.08 : 0.15) + (mouse.containsMouse ? 0.07 : 0))
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 6
            VqkIcon {
                visible: b.icon.length > 0
                name: b.icon
                size: 15
                tint: b.primary ? "white" : b.toneColour
                anchors.verticalCenter: parent.verticalCenter
            }
            PlainText {
                text: b.label
                width: Math.min(implicitWidth, b.width - 28 - (b.icon.length > 0 ? 21 : 0))
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: b.primary ? "white" : b.toneColour
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onPressed: (e) => b.pressedAt(mapToGlobal(e.x, e.y))
        onClicked: b.tapped()
    }
    ToolTip.visible: tooltip.length > 0 && mouse.containsMouse
    ToolTip.text: tooltip
}
