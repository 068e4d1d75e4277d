// The product window's background: a diagonal three-stop gradient with two soft colour
// blobs beyond the upper left and the lower right; the content lies above them.
import QtQuick
import QtQuick.Shapes
import Quillon.Core

Item {
    id: backdrop
    default property alias content: holder.data
    readonly property bool dark: Vqk.dark
    clip: true
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: backdrop.dark ? "#FF1B1D24" : "#FFEAF1FD" }
            GradientStop { position: 0.5; color: backdrop.dark ? "#FF101114" : "#FFF4F4F8" }
            GradientStop { position: 1; color: backdrop.dark ? "#FF17141E" : "#FFF1ECF8" }
        }
    }
    // The blobs: each a radial gradient from its colour to nothing; they take no pointer.
    Repeater {
        model: [{ c: "#5AC8FA", x: -0.1, y: -0.1 }, { c: "#AF52DE", x: 1.1, y: 1.1 }]
        delegate: Shape {
            id: blob
            required property var modelData
            readonly property real r: Math.max(backdrop.width, backdrop.height) * 0.75
            readonly property color c: modelData.c
            anchors.fill: parent
            enabled: false
            ShapePath {
                strokeWidth: 0
                strokeColor: "transparent"
                fillGradient: RadialGradient {
                    centerX: backdrop.width * blob.modelData.x; centerY: backdrop.height * blob.modelData.y
                    focalX: centerX; focalY: centerY
                    centerRadius: blob.r; focalRadius: 0
                    GradientStop { position: 0; color: Qt.rgba(blob.c.r, blob.c.g, blob.c.b, backdrop.dark ? 0.16 : 0.20) }
                    GradientStop { position: 1; color: Qt.rgba(blob.c.r, blob.c.g, blob.c.b, 0) }
                }
                startX: 0; startY: 0
                PathLine { x: backdrop.width; y: 0 }
                PathLine { x: backdrop.width; y: backdrop.height }
                PathLine { x: 0; y: backdrop.height }
                PathLine { x: 0; y: 0 }
            }
        }
    }
    Item { id: holder; anchors.fill: parent }
}
