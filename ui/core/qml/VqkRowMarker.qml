// Tells a settings group that its child already renders a row (VqkRowMarker): the group
// keeps it as it is instead of wrapping it; it shows its child unchanged.
import QtQuick

Item {
    readonly property bool vqkRowMarker: true
    default property alias content: holder.data
    readonly property Item child: holder.children.length > 0 ? holder.children[0] : null
    implicitWidth: child ? child.implicitWidth : 0
    implicitHeight: child && child.visible ? child.implicitHeight : 0
    height: implicitHeight
    Item {
        id: holder
        anchors.fill: parent
        onChildrenChanged: {
            for (let i = 0; i < children.length; ++i) {
                const c = children[i];
                c.width = Qt.binding(() => holder.width);
            }
        }
    }
}
