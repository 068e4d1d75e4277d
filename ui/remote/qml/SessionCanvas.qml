// One session's canvas: the scroll views over its picture, with their bars while the
// picture overflows them (never while the picture follows the pointer). The page puts the
// displays' pictures, the input regions over them and the peer's cursor into the content.
import QtQuick
import QtQuick.Controls

Item {
    id: canvas
    objectName: "sessionCanvas"
    property bool scrollBars: false
    property real contentWidth: width
    property real contentHeight: height
    signal scrolled()
    clip: true

    // A bar whose handle is drawn while it is on, whatever the controls' style does with an
    // idle bar.
    component SessionScrollBar: ScrollBar {
        property bool shown: false
        policy: shown ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        visible: shown
        z: 10
        contentItem: Rectangle {
            implicitWidth: 8
            implicitHeight: 8
            radius: 4
            color: parent.pressed ? "#c0808080" : "#a0808080"
        }
    }

    Flickable {
        id: scroller
        objectName: "sessionScroll"
        anchors.fill: parent
        // Moved by its bars and the edge band only; the pointer belongs to the peer.
        interactive: false
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: canvas.contentWidth
        contentHeight: canvas.contentHeight
        onContentXChanged: canvas.scrolled()
        onContentYChanged: canvas.scrolled()
        ScrollBar.horizontal: SessionScrollBar { objectName: "horizontalScrollBar"; shown: canvas.scrollBars && scroller.contentWidth > scroller.width }
        ScrollBar.vertical: SessionScrollBar { objectName: "verticalScrollBar"; shown: canvas.scrollBars && scroller.contentHeight > scroller.height }
        Item {
            objectName: "sessionContent"
            width: canvas.contentWidth
            height: canvas.contentHeight
        }
    }
}
