// The window's attached menu: its entries as plain text, at the position it was asked
// for (its bottom-left corner there when it fits above), inside the window.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Popup {
    id: popup
    property var menu
    readonly property bool product: UiCore.product
    readonly property point at: menu ? parent.mapFromItem(null, menu.position.x, menu.position.y) : Qt.point(0, 0)
    x: Math.max(0, Math.min(at.x, parent.width - width))
    y: at.y - height >= 0 ? at.y - height : Math.max(0, Math.min(at.y, parent.height - height))
    margins: 0
    padding: 4
    leftPadding: product ? 6 : 4
    rightPadding: product ? 6 : 4
    width: Math.max(product ? 188 : 160, column.implicitWidth + leftPadding + rightPadding)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // Followed, not bound: a press outside closes the popup itself.
    Connections {
        target: popup.menu
        function onChanged() { if (popup.menu.open) popup.open(); else popup.close() }
    }
    onClosed: if (menu && menu.open) menu.close()
    background: Rectangle {
        color: UiCore.theme.dialogBackground
        border.color: UiCore.theme.dialogBorder
        radius: popup.product ? 8 : 4
    }
    contentItem: Column {
        id: column
        Repeater {
            model: popup.menu ? popup.menu.entries : []
            delegate: Item {
                id: entry
                required property var modelData
                required property int index
                objectName: "menuEntry:" + modelData.text
                width: Math.max(label.implicitWidth + 20, popup.availableWidth)
                implicitWidth: label.implicitWidth + 20
                height: 32
                Rectangle {
                    anchors.fill: parent
                    radius: popup.product ? 6 : 0
                    color: rowMouse.containsMouse && entry.modelData.enabled
                           ? Qt.rgba(UiCore.theme.text.r, UiCore.theme.text.g, UiCore.theme.text.b, 0.08) : "transparent"
                }
                PlainText {
                    id: label
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.modelData.text
                    wrapMode: Text.NoWrap
                    color: entry.modelData.enabled ? UiCore.theme.text : UiCore.disabledTextColor(false)
                }
                MouseArea {
                    id: rowMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: popup.menu.choose(entry.index)
                }
            }
        }
    }
}
