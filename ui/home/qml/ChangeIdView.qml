// A new ID for this device: the field with its count, one chip per rule (green while the
// ID meets it, pink while not), and a progress bar while the core changes the ID.
import QtQuick
import QtQuick.Controls
import Quillon.Core

AlertFrame {
    id: box
    property var dialog
    property var model
    readonly property bool product: UiCore.product
    title: model.title
    minWidth: 300
    maxWidth: 500
    naturalWidth: 420
    actions: product ? [] : model.buttons
    TextEdit {
        width: parent.width
        text: box.model.tip
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        font.pixelSize: 12
        color: UiCore.theme.text
    }
    DialogTextField {
        id: field
        objectName: "newId"
        width: parent.width
        title: box.model.label
        errorText: box.model.errorText
        maxLength: box.model.maxLength
        text: box.model.text
        Connections { target: field.input; function onTextEdited() { box.model.text = field.input.text } }
        suffix: PlainText { objectName: "counter"; text: box.model.counter; font.pixelSize: 12; color: UiCore.theme.subText }
    }
    Flow {
        objectName: "chips"
        width: parent.width
        spacing: 6
        Repeater {
            model: box.model.chips
            delegate: Rectangle {
                required property var modelData
                width: chipText.implicitWidth + 16
                height: chipText.implicitHeight + 6
                radius: 4
                color: modelData.fill
                PlainText { id: chipText; anchors.centerIn: parent; text: parent.modelData.name; color: parent.modelData.text; font.pixelSize: 12 }
            }
        }
    }
    ProgressBar {
        objectName: "progress"
        visible: box.model.inProgress
        indeterminate: true
        width: parent.width
    }
    ButtonRow { visible: box.product; buttons: box.model.buttons; width: parent.width }
}
