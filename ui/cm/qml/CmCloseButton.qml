// The window's own close button in its title bar: the tab bar's close glyph at 18, with
// no hover or press colour. Takes no focus.
import QtQuick
import Quillon.Core

Item {
    id: b
    objectName: "cmCloseButton"
    signal tapped()
    width: 34
    height: 28
    activeFocusOnTab: false
    TabbarGlyph {
        anchors.centerIn: parent
        name: "close"
        size: 18
        tint: UiCore.theme.tabbar.unselectedIconColor
    }
    MouseArea { anchors.fill: parent; onClicked: b.tapped() }
}
