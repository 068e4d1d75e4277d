// The tabs scrolled out of sight: "<position>. <name>" each, in tab order.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Popup {
    id: menu
    property var tab
    property var colours
    // Where the drop-down was pressed, in the parent's coordinates; the margins keep the
    // menu inside the window.
    property point at
    x: at.x
    y: at.y
    margins: 0
    width: 260
    padding: 4
    background: Rectangle {
        color: UiCore.theme.dialogBackground
        border.color: UiCore.theme.dialogBorder
        radius: 4
    }
    contentItem: Column {
        Repeater {
            model: menu.tab.dropDownEntries
            delegate: Item {
                id: entry
                required property var modelData
                objectName: "dropEntry:" + modelData.key
                width: menu.availableWidth
                height: 32
                Rectangle { anchors.fill: parent; color: rowMouse.containsMouse ? menu.colours.hoverColor : "transparent" }
                MouseArea {
                    id: rowMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: { menu.tab.chooseDropDown(entry.modelData.key); menu.close() }
                }
                PlainText {
                    id: text
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 44
                    text: entry.modelData.text
                    wrapMode: Text.NoWrap
                    elide: Text.ElideRight
                }
                TabbarGlyph {
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    visible: entry.modelData.closable && (rowMouse.containsMouse || xMouse.containsMouse)
                    size: 14
                    name: "close"
                    tint: xMouse.containsMouse ? "red" : menu.colours.unselectedIconColor
                    MouseArea {
                        id: xMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: { menu.tab.closeDropDown(entry.modelData.key); menu.close() }
                    }
                }
            }
        }
    }
}
