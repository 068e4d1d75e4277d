// The bot's token: typed hidden, the core's refusal in red, and a spinner in place of OK
// while the core checks it.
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
    naturalWidth: 360
    actions: product ? [] : (model.inProgress ? [model.buttons[0]] : model.buttons)
    TextEdit {
        width: parent.width
        text: box.model.desc
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        font.pixelSize: 12
        color: UiCore.theme.text
    }
    DialogTextField {
        id: token
        objectName: "token"
        width: parent.width
        hintText: box.model.hint
        obscureText: true
        text: box.model.token
        Connections { target: token.input; function onTextEdited() { box.model.token = token.input.text } }
    }
    PlainText {
        objectName: "message"
        visible: text.length > 0
        width: parent.width
        text: box.model.message
        color: UiCore.theme.error
    }
    BusyIndicator {
        objectName: "progress"
        visible: box.model.inProgress
        running: visible
        width: 28
        height: 28
        anchors.right: parent.right
    }
    ButtonRow {
        visible: box.product
        buttons: box.model.inProgress ? [box.model.buttons[0]] : box.model.buttons
        width: parent.width
    }
}
