// Wraps an element and puts a red 8 px dot over its top-right corner, 2 px outside it,
// while an update is available and not put off.
import QtQuick

Item {
    id: root
    property var update
    default property alias content: holder.data
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    Item { id: holder; anchors.fill: parent }
    Rectangle {
        objectName: "updateDot"
        visible: !!root.update && root.update.available && root.update.dotVisible
        width: 8; height: 8; radius: 4
        color: "#FF3B30"
        x: root.width - 6; y: -2
    }
}
