// The scroll views of a session's picture, with their bars while the picture overflows
// them (never while the picture follows the pointer). The image view puts the displays'
// pictures and the input regions over them into the content.
import QtQuick
import QtQuick.Controls

Item {
    id: scroll
    objectName: "imageScroll"
    property bool horizontalBar: false
    property bool verticalBar: false
    property real contentWidth: width
    property real contentHeight: height
    signal scrolled()

    // 12 wide, a grey handle and no track; drawn while it is on, whatever the controls'
    // style does with an idle bar.
    component ImageScrollBar: ScrollBar {
        property bool shown: false
        policy: shown ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        visible: shown
        z: 10
        padding: 2
        background: Item {}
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
        contentWidth: scroll.contentWidth
        contentHeight: scroll.contentHeight
        onContentXChanged: scroll.scrolled()
        onContentYChanged: scroll.scrolled()
        ScrollBar.horizontal: ImageScrollBar { objectName: "horizontalScrollBar"; shown: scroll.horizontalBar }
        ScrollBar.vertical: ImageScrollBar { objectName: "verticalScrollBar"; shown: scroll.verticalBar }
        Item {
            objectName: "sessionContent"
            width: scroll.contentWidth
            height: scroll.contentHeight
        }
    }
}
