// An icon (by default a chat bubble) with the unread badge pinned to its top-right corner.
import QtQuick
import QtQuick.Shapes
import Quillon.Core

Item {
    id: root
    property int count: 0
    default property alias icon: holder.data
    width: 20; height: 20
    Item { id: holder; anchors.fill: parent }
    Shape {
        visible: holder.children.length === 0
        anchors.fill: parent
        ShapePath {
            fillColor: UiCore.theme.subText
            strokeWidth: 0
            // A rounded bubble with its tail at the lower left.
            startX: 4; startY: 2
            PathLine { x: 16; y: 2 }
            PathArc { x: 19; y: 5; radiusX: 3; radiusY: 3 }
            PathLine { x: 19; y: 12 }
            PathArc { x: 16; y: 15; radiusX: 3; radiusY: 3 }
            PathLine { x: 9; y: 15 }
            PathLine { x: 4; y: 19 }
            PathLine { x: 4; y: 15 }
            PathArc { x: 1; y: 12; radiusX: 3; radiusY: 3 }
            PathLine { x: 1; y: 5 }
            PathArc { x: 4; y: 2; radiusX: 3; radiusY: 3 }
        }
    }
    Badge { count: root.count; size: 12; fontSize: 8; anchors.right: parent.right; anchors.top: parent.top; anchors.rightMargin: -4; anchors.topMargin: -4 }
}
