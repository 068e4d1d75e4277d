// The audit note dialogs: in the session, the title and the note field; at the
// connection's end, the message, the field, the ask-again row and, while the note is
// sent, a progress bar. Enter in the field breaks the line; Escape runs the dialog's
// escape action.
import QtQuick
import QtQuick.Controls
import Quillon.Core

AlertFrame {
    id: box
    property var dialog
    property var model
    readonly property bool product: UiCore.product
    readonly property var message: model.message
    title: model.title
    minWidth: message ? 350 : 250
    maxWidth: message ? 350 : 500
    actions: product ? [] : model.buttons

    Item {
        visible: box.message !== null
        width: parent.width
        height: visible ? messageRow.height : 0
        Row {
            id: messageRow
            width: parent.width
            spacing: 12
            AlertIcon { id: icon; name: box.message ? box.message.icon : ""; tint: box.message ? box.message.iconColour : "transparent" }
            Column {
                width: parent.width - icon.width - 12
                spacing: 8
                PlainText { objectName: "messageTitle"; text: box.message ? box.message.title : ""; font.pixelSize: box.product ? 15 : 18; width: parent.width }
                LinkText { pieces: box.message ? box.message.pieces : []; model: box.message; width: parent.width }
            }
        }
    }
    Item { visible: box.message !== null; width: 1; height: 8 }
    TextArea {
        id: note
        textFormat: TextEdit.PlainText
        objectName: "note"
        width: box.model.fieldWidth > 0 ? box.model.fieldWidth : parent.width
        // Five lines at least.
        height: Math.max(120, contentHeight + topPadding + bottomPadding)
        placeholderText: box.model.field.hint
        text: box.model.field.text
        onTextChanged: if (text !== box.model.field.text) box.model.field.text = text
        Connections {
            target: box.model.field
            function onTextChanged() { if (note.text !== box.model.field.text) note.text = box.model.field.text }
        }
        background: Rectangle {
            radius: 8
            color: UiCore.theme.card
            border.width: 1
            border.color: note.activeFocus ? UiCore.theme.accent : UiCore.theme.dialogBorder
        }
        Component.onCompleted: forceActiveFocus()
        // Enter and Escape are the field's own, in both directions, so they never reach the
        // dialog's submit and cancel.
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                const base = cursorPosition === selectionStart ? selectionEnd : selectionStart
                const caret = box.model.field.enter(base)
                cursorPosition = caret
                event.accepted = true
            } else if (event.key === Qt.Key_Escape) {
                event.accepted = true
                box.model.field.escape()
            }
        }
        Keys.onReleased: (event) => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Escape)
                event.accepted = true
        }
    }
    Row {
        objectName: "askForNote"
        visible: box.model.showAskForNote
        spacing: 4
        CheckBox {
            objectName: "askForNoteBox"
            checked: box.model.showAskForNote && box.model.askForNote
            onToggled: { box.model.askForNote = checked; checked = Qt.binding(() => box.model.askForNote) }
        }
        PlainText {
            anchors.verticalCenter: parent.verticalCenter
            width: box.width - 48 - 40
            text: box.model.showAskForNote ? box.model.askForNoteLabel : ""
            MouseArea { anchors.fill: parent; onClicked: box.model.toggleAskForNote() }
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
