// "Add Tag": how to separate several names, the field (focused at once), a bar while it
// is handed on, Cancel and OK.
import QtQuick
import QtQuick.Controls
import Quillon.Core
import Quillon.Peers

AlertFrame {
    id: box
    property var dialog
    property var model
    readonly property bool product: UiCore.product
    title: model.title
    minWidth: 300
    maxWidth: 500
    naturalWidth: 400
    actions: product ? [] : model.buttons

    PlainText { objectName: "explanation"; width: parent.width; text: box.model.explanation; color: UiCore.theme.subText }
    DialogTextField {
        id: field
        objectName: "tags"
        width: parent.width
        text: box.model.text
        Connections { target: field.input; function onTextEdited() { box.model.text = field.input.text } }
    }
    ProgressBar { objectName: "progress"; visible: box.model.inProgress; indeterminate: true; width: parent.width }
    ButtonRow { visible: box.product; buttons: box.model.buttons; width: parent.width }
}
