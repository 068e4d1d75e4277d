// A verification-code field: the input, and the error below it.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Column {
    id: field
    required property var model
    width: 280
    spacing: 8
    TextField {
        width: parent.width
        placeholderText: field.model.title
        text: field.model.text
        onTextEdited: field.model.text = text
        focus: true
        color: UiCore.theme.text
        placeholderTextColor: UiCore.theme.subText
        background: Rectangle {
            radius: 6
            color: UiCore.theme.card
            border.width: 1
            border.color: field.model.errorText.length > 0 ? UiCore.theme.error : UiCore.theme.dialogBorder
        }
    }
    PlainText {
        visible: text.length > 0
        x: 12
        text: field.model.errorText
        color: UiCore.theme.error
        font.pixelSize: 12
    }
}
