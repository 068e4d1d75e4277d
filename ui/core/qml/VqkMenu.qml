// A product popup menu: VqkPopupMenuStyle's background, radius 14 and half-point outline.
// Choosing one of its VqkMenuItems closes it with the item's value.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Menu {
    id: menu
    signal chosen(var value)
    topPadding: 6
    bottomPadding: 6
    background: Rectangle {
        implicitWidth: 180
        color: VqkStyle.menuBg
        radius: VqkStyle.menuRadius
        border.width: VqkStyle.menuBorderWidth
        border.color: VqkStyle.menuBorder
    }
}
