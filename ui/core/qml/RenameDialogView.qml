// A new name: a blue glyph (a pencil unless the model names another) and its title, the name field (checked on OK, its refusal under
// it), a bar while it is handed on, Cancel and OK.
import QtQuick
import QtQuick.Controls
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
            objectName: "titleGlyph"
            ShapePath {
                strokeWidth: -1
                fillColor: "#0071ff"
                fillRule: ShapePath.OddEvenFill
                PathSvg { path: box.model.titleGlyph }
            }
        }
        PlainText {
            objectName: "title"
            text: box.model.title
            width: parent.width - 24
            elide: Text.ElideRight
            font.pixelSize: box.product ? 15 : 21
            font.weight: box.product ? Font.DemiBold : Font.Normal
        }
    }
    DialogTextField {
        id: name
        objectName: "name"
        width: parent.width
        title: box.model.nameLabel
        text: box.model.text
        errorText: box.model.errorText
        Connections { target: name.input; function onTextEdited() { box.model.text = name.input.text } }
    }
    ProgressBar {
        objectName: "progress"
        visible: box.model.inProgress
        indeterminate: true
        width: parent.width
    }
    ButtonRow { visible: box.product; buttons: box.model.buttons; width: parent.width }
}
