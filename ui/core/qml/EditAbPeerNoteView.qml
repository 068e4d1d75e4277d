// A peer's note: "Edit note", the field of one to three lines with its count of the 300
// characters, the refusal under it, a bar while it is stored, Cancel and OK.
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
    naturalWidth: 400
    actions: product ? [] : model.buttons

    PlainText { text: box.model.noteLabel; font.pixelSize: 12; color: UiCore.theme.subText }
    Rectangle {
        width: parent.width
        // One to three lines.
        height: Math.min(Math.max(note.contentHeight, fontLine.height), fontLine.height * 3) + 16
        radius: 8
        color: UiCore.theme.card
        border.width: note.activeFocus || box.model.errorText.length > 0 ? 1 : 0
        border.color: box.model.errorText.length > 0 ? UiCore.theme.error : UiCore.theme.accent
        FontMetrics { id: fontMetrics; font: note.font }
        Item { id: fontLine; height: fontMetrics.lineSpacing }
        Flickable {
            id: scroller
            anchors { fill: parent; margins: 8 }
            clip: true
            contentHeight: note.contentHeight
            TextEdit {
                id: note
                objectName: "note"
                width: scroller.width
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                selectByMouse: true
                color: UiCore.theme.text
                text: box.model.text
                // The model cuts what is over the limit; the field then shows its text.
                onTextChanged: {
                    if (text === box.model.text) return;
                    box.model.text = text;
                    if (text !== box.model.text) {
                        text = box.model.text;
                        cursorPosition = text.length;
                    }
                }
                // Enter submits through the dialog; Shift+Enter breaks the line.
                Keys.onReturnPressed: (event) => { if (event.modifiers & Qt.ShiftModifier) event.accepted = false; else box.dialog.key(Qt.Key_Return, true) }
                Keys.onEnterPressed: (event) => { if (event.modifiers & Qt.ShiftModifier) event.accepted = false; else box.dialog.key(Qt.Key_Enter, true) }
                Timer { interval: 50; running: true; onTriggered: note.forceActiveFocus() }
            }
        }
    }
    Item {
        width: parent.width
        height: Math.max(errorLine.implicitHeight, counter.implicitHeight)
        PlainText {
            id: errorLine
            objectName: "noteError"
            width: parent.width - counter.width - 8
            text: box.model.errorText
            color: UiCore.theme.error
            font.pixelSize: 12
        }
        PlainText {
            id: counter
            objectName: "noteCount"
            anchors.right: parent.right
            text: box.model.text.length + "/" + box.model.maxLength
            color: UiCore.theme.subText
            font.pixelSize: 12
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
