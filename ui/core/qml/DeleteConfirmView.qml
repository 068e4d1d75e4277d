// The question before a deletion: a red bin and the title on one line, Cancel and OK.
import QtQuick
import QtQuick.Shapes
import Quillon.Core

AlertFrame {
    id: box
    property var dialog
    property var model
    readonly property bool product: UiCore.product
    minWidth: 300
    maxWidth: 500
    naturalWidth: 400
    actions: product ? [] : model.buttons

    Row {
        spacing: 8
        width: parent.width
        Shape {
            width: 16; height: 16
            anchors.verticalCenter: parent.verticalCenter
            ShapePath {
                strokeWidth: -1
                fillColor: box.model.iconColour
                PathSvg { path: "M 5.5 1.5 L 10.5 1.5 L 11 3 L 14 3 L 14 4.5 L 2 4.5 L 2 3 L 5 3 Z M 3 5.5 L 13 5.5 L 12.2 15 L 3.8 15 Z" }
            }
        }
        PlainText {
            objectName: "title"
            text: box.model.title
            width: parent.width - 24
            wrapMode: Text.NoWrap
            maximumLineCount: 1
            elide: Text.ElideRight
            font.pixelSize: box.product ? 15 : 21
            font.weight: box.product ? Font.DemiBold : Font.Normal
        }
    }
    ButtonRow { visible: box.product; buttons: box.model.buttons; width: parent.width }
}
