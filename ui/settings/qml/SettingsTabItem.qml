// One row of the tab list: the classic look's selection bar, icon and label, or the product
// look's rounded row with its symbol tile.
import QtQuick
import Quillon.Core

Item {
    id: item
    required property var tab
    property bool product: false
    property bool selected: false
    signal tapped()
    objectName: "settingsTabItem_" + tab.key
    width: 200
    height: product ? 36 : 42

    HoverHandler { id: hover }
    TapHandler { onTapped: item.tapped() }

    // Classic: the selection bar on the left, the label beside it.
    Item {
        anchors.fill: parent
        visible: !item.product
        Rectangle {
            width: 4
            height: parent.height
            color: item.selected ? UiCore.theme.accent : "transparent"
        }
        PlainText {
            x: 20
            anchors.verticalCenter: parent.verticalCenter
            text: item.tab.label
            font.pixelSize: 14
            color: item.selected ? UiCore.theme.accent : UiCore.theme.text
        }
    }

    // Product: a rounded, hover-tracking row.
    Rectangle {
        visible: item.product
        x: 8
        width: parent.width - 16
        height: parent.height - 4
        y: 2
        radius: 8
        color: item.selected ? (UiCore.theme.dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.07))
                             : hover.hovered ? (UiCore.theme.dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(0, 0, 0, 0.035))
                                             : "transparent"
        Behavior on color { ColorAnimation { duration: 160 } }
        PlainText {
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            text: item.tab.label
            font.pixelSize: 13
            font.weight: item.selected ? Font.DemiBold : Font.Normal
            color: UiCore.theme.text
        }
    }
}
