// The icon button of the peer area's header: a glyph in a 28 x 28 area with its tool tip
// after a second, the theme's background behind it while hovered (or while `lit`).
import QtQuick
import QtQuick.Controls
import Quillon.Core

Item {
    id: action
    property string glyph
    property string tip
    property color tint: UiCore.theme.text
    property bool lit: false
    signal tapped()
    // Where the pointer went down, in window coordinates.
    signal tapDown(point at)
    width: 28
    height: 28
    Rectangle {
        anchors.fill: parent
        radius: 5
        color: mouse.containsMouse || action.lit ? UiCore.theme.background : "transparent"
    }
    PeerGlyph { anchors.centerIn: parent; name: action.glyph; tint: action.tint; size: 16 }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onPressed: (m) => action.tapDown(action.mapToItem(null, m.x, m.y))
        onClicked: action.tapped()
    }
    ToolTip.visible: mouse.containsMouse && action.tip !== ""
    ToolTip.delay: 1000
    ToolTip.text: action.tip
}
