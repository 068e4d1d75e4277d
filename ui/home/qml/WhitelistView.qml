// The IP or ID whitelist: its tips, one entry per line (Enter starts a new one), the
// first refused entry in red, and a progress bar while the list is stored. A fixed list
// is shown but not editable.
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
    Repeater {
        model: box.model.tips
        delegate: TextEdit {
            required property string modelData
            width: box.width - 48
            text: modelData
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.pixelSize: 12
            color: UiCore.theme.text
        }
    }
    TextArea {
        id: list
        objectName: "list"
        width: parent.width
        height: Math.max(120, implicitHeight)
        enabled: !box.model.fixed
        textFormat: TextEdit.PlainText
        text: box.model.text
        onTextChanged: if (text !== box.model.text) box.model.text = text
        background: Rectangle {
            radius: 8
            color: UiCore.theme.card
            border.width: list.activeFocus || box.model.message.length > 0 ? 1 : 0
            border.color: box.model.message.length > 0 ? UiCore.theme.error : UiCore.theme.accent
        }
        // Focused once the dialog is in its window and drawn.
        Timer { interval: 50; running: true; onTriggered: list.forceActiveFocus() }
    }
    TextEdit {
        objectName: "message"
        visible: text.length > 0
        width: parent.width
        text: box.model.message
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        font.pixelSize: 12
        color: UiCore.theme.error
    }
    ProgressBar {
        objectName: "progress"
        visible: box.model.inProgress
        indeterminate: true
        width: parent.width
    }
    ButtonRow { visible: box.product; buttons: box.model.buttons; width: parent.width }
}
