// One display of a session: its pictures, "waiting for image" before the first, and the
// path they take (lent frames or a texture) named in a corner.
import QtQuick
import Quillon.Bridge

Rectangle {
    id: root
    property alias source: view.source
    property alias display: view.display
    property alias sampling: view.sampling
    property bool showPath: true
    // Shown before the first picture; the window that places the display translates it.
    property string waitingText: "waiting for image"
    readonly property alias frames: view.frames
    readonly property alias waiting: view.waiting
    color: "#3a3a3a"
    FrameView {
        id: view
        objectName: "frameView"
        anchors.fill: parent
    }
    Text {
        anchors.centerIn: parent
        visible: view.waiting
        textFormat: Text.PlainText
        text: root.waitingText
        color: "white"
        font.pixelSize: 16
    }
    Text {
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 8
        visible: root.showPath && !view.waiting && view.path !== "pixels"
        textFormat: Text.PlainText
        text: view.path
        color: "yellow"
        font.pixelSize: 14
        style: Text.Outline
        styleColor: "black"
    }
}
