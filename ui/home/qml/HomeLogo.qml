// The logo at the top of the left pane: nothing until an asset is found; fitted inside
// 300 x 60 with 12 of space left, right and above.
import QtQuick

Item {
    id: logo
    required property var model
    visible: logo.model.shown
    implicitHeight: visible && image.status === Image.Ready ? image.paintedHeight + 12 : 0
    Image {
        id: image
        x: 12
        y: 12
        width: Math.min(300, logo.width - 24)
        height: 60
        fillMode: Image.PreserveAspectFit
        horizontalAlignment: Image.AlignLeft
        source: logo.model.source
        // One that does not load leaves an empty box.
        visible: status === Image.Ready
    }
}
