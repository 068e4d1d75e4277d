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
        ScrollBar.horizontal: ScrollBar {
            objectName: "horizontalScrollBar"
            policy: canvas.scrollBars && scroller.contentWidth > scroller.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            z: 10
        }
        ScrollBar.vertical: ScrollBar {
            objectName: "verticalScrollBar"
            policy: canvas.scrollBars && scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            z: 10
        }
        Item {
            objectName: "sessionContent"
            width: canvas.contentWidth
            height: canvas.contentHeight
        }
    }
}
