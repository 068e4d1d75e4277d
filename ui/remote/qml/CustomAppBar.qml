// A title bar 56 high that drags the box it belongs to: every move of a press on it goes
// to `pan` (the box's drag handler) as the distance moved in the window. It takes the
// press, so nothing under the box sees it.
import QtQuick

Item {
    id: bar
    objectName: "customAppBar"
    property var pan: function (dx, dy) {}
    default property alias content: holder.data
    implicitHeight: 56
    MouseArea {
        id: drag
        anchors.fill: parent
        property point last
        // In the window's coordinates: the bar moves under the pointer while dragged.
        function scenePoint(mouse) { return drag.mapToItem(null, mouse.x, mouse.y) }
        onPressed: (mouse) => { last = scenePoint(mouse) }
        onPositionChanged: (mouse) => {
            const p = scenePoint(mouse);
            bar.pan(p.x - last.x, p.y - last.y);
            last = p;
        }
    }
    Item { id: holder; anchors.fill: parent }
}
