// The row of a product menu item (_VqkMenuRow): 32 high inside a 6-wide margin, padded 10,
// filled while hot, an optional 20-wide check slot and the label cut with an ellipsis.
// As the generic entry row (`entryRow`) it has no margin, is padded 12, takes the entry
// look's colours and leaves `trailingWidth` at its end for the entry's icon.
import QtQuick
import Quillon.Core

Item {
    id: row
    property string text
    property bool destructive: false
    // undefined or null: no slot; false: an empty slot; true: a check mark.
    property var checked
    property bool hot: false
    property bool entryRow: false
    property real trailingWidth: 0
    readonly property var look: VqkStyle.menuRow(row.destructive, row.checked, row.hot, row.entryRow)
    readonly property color labelColor: look.label
    readonly property real margin: entryRow ? 0 : 6
    readonly property real pad: entryRow ? 12 : 10
    implicitWidth: margin + pad + (slot.visible ? 20 : 0) + label.implicitWidth + trailingWidth + pad + margin
    implicitHeight: 32
    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: row.margin
        anchors.rightMargin: row.margin
        radius: 8
        color: row.look.fill
    }
    Item {
        id: slot
        objectName: "menuCheckSlot"
        x: row.margin + row.pad
        width: 20
        height: parent.height
        visible: row.look.slot !== "none"
        VqkGlyph {
            objectName: "menuCheck"
            anchors.verticalCenter: parent.verticalCenter
            visible: row.look.slot === "check"
            size: 15
            name: "check"
            tint: row.look.check
        }
    }
    PlainText {
        id: label
        objectName: "menuLabel"
        x: row.margin + row.pad + (slot.visible ? 20 : 0)
        width: Math.max(0, parent.width - x - row.trailingWidth - row.pad - row.margin)
        anchors.verticalCenter: parent.verticalCenter
        text: row.text
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
        font.pixelSize: VqkStyle.menuTextSize
        color: row.look.label
    }
}
