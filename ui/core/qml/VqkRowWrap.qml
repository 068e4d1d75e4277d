// A group element that is not a row (VqkRowWrap): padded 16 at the sides with a hairline
// along its top; a child that hides itself takes no space and leaves no line. Rows inside
// it (VqkRow) know they are nested and drop their own padding and line.
import QtQuick
import Quillon.Core

Item {
    id: wrap
    default property alias content: holder.data
    readonly property bool vqkInRowWrap: true
    readonly property alias holderItem: holder
    readonly property Item child: holder.children.length > 0 ? holder.children[0] : null
    readonly property real childHeight: child && child.visible ? child.implicitHeight : 0
    implicitHeight: Vqk.padIfVisibleHeight(childHeight)
    implicitWidth: (child ? child.implicitWidth : 0) + 32
    height: implicitHeight
    clip: true
    Item {
        id: holder
        x: 16
        width: parent.width - 32
        height: wrap.childHeight
        y: wrap.childHeight > 0.5 ? (wrap.height - height) / 2 : 0
    }
    Rectangle {
        objectName: "rowLine"
        x: 16
        width: parent.width - 16
        height: VqkTheme.hairline
        color: VqkStyle.separator
        visible: Vqk.topLineDrawn(wrap.height)
    }
}
