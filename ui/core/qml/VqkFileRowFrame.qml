// An entry row's frame (VqkFileRowFrame): radius 6, filled with the accent when selected or
// the hover colour under the mouse, and a 1 accent outline when highlighted. It follows the
// mouse and takes no tap; the row's cells take the clicks.
import QtQuick
import Quillon.Core

Item {
    id: frame
    property bool selected: false
    property bool highlighted: false
    readonly property bool hovered: hover.hovered
    default property alias content: holder.data
    Rectangle {
        objectName: "rowFill"
        anchors.fill: parent
        radius: 6
        color: (Vqk.dark, Vqk.fileRowFill(frame.selected, hover.hovered))
    }
    HoverHandler { id: hover }
    Item { id: holder; anchors.fill: parent }
    Rectangle {
        objectName: "rowOutline"
        anchors.fill: parent
        radius: 6
        visible: frame.highlighted
        color: "transparent"
        border.width: 1
        border.color: VqkStyle.accent
    }
}
