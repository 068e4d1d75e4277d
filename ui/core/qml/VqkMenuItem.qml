// A product popup-menu item (vqkMenuItem): 32 high without padding, its row a
// VqkMenuItemRow; choosing it closes the menu and reports `value`.
import QtQuick
import QtQuick.Controls
import Quillon.Core

MenuItem {
    id: item
    property var value
    property var checkedState
    property bool destructive: false
    padding: 0
    height: 32
    implicitHeight: 32
    implicitWidth: row.implicitWidth
    onTriggered: if (item.menu && item.menu.chosen) item.menu.chosen(item.value)
    // The row draws the hover (and the keyboard's highlight); the style's own stays off.
    background: Item { }
    contentItem: VqkMenuItemRow {
        id: row
        text: item.text
        destructive: item.destructive
        checked: item.checkedState
        hot: item.highlighted || item.hovered
    }
}
