// The row of a product menu item (_VqkMenuRow): 32 high inside a 6-wide margin, padded 10,
// filled while hot, an optional 20-wide check slot and the label cut with an ellipsis.
import QtQuick
import Quillon.Core

Item {
    id: row
    property string text
    property bool destructive: false
    // undefined or null: no slot; false: an empty slot; true: a check mark.
    property var checked
    property bool hot: false
    readonly property var look: VqkStyle.menuRow(row.destructive, row.checked, row.hot)
    implicitWidth: 6 + 10 + (slot.visible ? 20 : 0) + label.implicitWidth + 10 + 6
    implicitHeight: 32
    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        radius: 8
        color: row.look.fill
    }
    Item {
        id: slot
        objectName: "menuCheckSlot"
        x: 16
        width: 20
        height: parent.height
        visible: row.look.slot !== "none"
        VqkGlyph {
            objectName: "menuCheck"
            anchors.verticalCenter: parent.verticalCenter
            visible: row.look.slot === "check"
            size: 15
            name: "check"
            tint: VqkStyle.accent
        }
    }
    PlainText {
        id: label
        objectName: "menuLabel"
        x: slot.visible ? 36 : 16
        width: Math.max(0, parent.width - x - 16)
        anchors.verticalCenter: parent.verticalCenter
        text: row.text
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
        font.pixelSize: VqkStyle.menuTextSize
        color: row.look.label
    }
}
