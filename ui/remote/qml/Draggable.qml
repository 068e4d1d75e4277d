// A floating box over the whole view it lies in: the content at its model's position and
// size. Its size goes to the model on every layout; `pan` is the content's drag handler.
import QtQuick

Item {
    id: area
    property QtObject draggable
    // The height of an on-screen keyboard; this desktop app has none.
    property real bottomInset: 0
    default property alias content: box.data
    anchors.fill: parent
    function pan(dx, dy) { area.draggable.pan(dx, dy) }
    function relayout() {
        if (!area.draggable) return;
        const root = Window.window ? Window.window.contentItem : area;
        area.draggable.build(area.width, area.height, root.width, root.height, area.bottomInset);
    }
    onWidthChanged: relayout()
    onHeightChanged: relayout()
    onBottomInsetChanged: relayout()
    onDraggableChanged: relayout()
    Component.onCompleted: relayout()
    Item {
        id: box
        objectName: "draggableBox"
        x: area.draggable ? area.draggable.x : 0
        y: area.draggable ? area.draggable.y : 0
        width: area.draggable ? area.draggable.width : 0
        height: area.draggable ? area.draggable.height : 0
    }
}
