// A small button of the tab bar: a glyph in a 27 x 27 box, its tool tip after a second.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Item {
    id: icon
    property string message
    property string glyph
    property bool tappable: true
    property var colours: UiCore.theme.tabbar
    signal tapped()
    signal tapDown(point windowPosition)
    width: 27
    height: 27
    Rectangle {
        anchors.fill: parent
        color: mouse.containsMouse && icon.tappable ? icon.colours.hoverColor : "transparent"
    }
    TabbarGlyph {
        anchors.centerIn: parent
        name: icon.glyph
        tint: icon.tappable ? icon.colours.unselectedIconColor : "grey"
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        // A pan that starts on a button does not move the window.
        preventStealing: true
        onPressed: (m) => icon.tapDown(icon.mapToItem(null, m.x, m.y))
        onClicked: if (icon.tappable) icon.tapped()
    }
    ToolTip.visible: message.length > 0 && mouse.containsMouse
    ToolTip.delay: 1000
    ToolTip.text: message
}
