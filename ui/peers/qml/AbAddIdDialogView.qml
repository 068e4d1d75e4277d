// "Add ID": the ID (grouped in threes as typed, its error under it), the alias, the shared
// password of a shared book with its eye, the note, the book's tags as chips to choose,
// the shared book's warning, a bar while the peer is added, Cancel and OK.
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
    minWidth: 360
    maxWidth: 500
    naturalWidth: 460
    actions: product ? [] : model.buttons

    component FieldRow: Row {
        property string label
        property bool required: false
        default property alias field: holder.data
        width: parent.width
        spacing: 8
        Row {
            width: 90
            anchors.top: parent.top
            anchors.topMargin: 12
            PlainText { visible: required; text: "*"; color: "red" }
            PlainText { text: label; width: 80; elide: Text.ElideRight; wrapMode: Text.NoWrap }
        }
        Item { id: holder; width: parent.width - 98; height: childrenRect.height }
    }

    FieldRow {
        label: "ID"
        required: true
        DialogTextField {
            id: idField
            objectName: "id"
            width: parent.width
            text: box.model.id.text
            errorText: box.model.idError
            Component.onCompleted: input.wrapMode = TextInput.NoWrap
            Connections {
                target: idField.input
                function onTextEdited() { box.model.id.edited(idField.input.text, idField.input.cursorPosition) }
            }
            Connections {
                target: box.model.id
                function onChanged() {
                    if (idField.input.text !== box.model.id.text) idField.input.text = box.model.id.text
                    if (box.model.id.caret >= 0) idField.input.cursorPosition = box.model.id.caret
                }
            }
        }
    }
    FieldRow {
        label: box.model.texts["Alias"]
        DialogTextField {
            id: alias
            objectName: "alias"
            width: parent.width
            autoFocus: false
            text: box.model.alias
            Connections { target: alias.input; function onTextEdited() { box.model.alias = alias.input.text } }
        }
    }
    FieldRow {
        visible: box.model.takesPassword
        label: box.model.texts["Password"]
        DialogTextField {
            id: password
            objectName: "password"
            width: parent.width
            autoFocus: false
            obscureText: !box.model.passwordVisible
            text: box.model.password
            Connections { target: password.input; function onTextEdited() { box.model.password = password.input.text } }
            suffix: PlainText {
                objectName: "eye"
                text: box.model.passwordVisible ? "\u25C9" : "\u2298"
                color: UiCore.theme.subText
                MouseArea { anchors.fill: parent; anchors.margins: -4; onClicked: box.model.togglePassword() }
            }
        }
    }
    FieldRow {
        label: box.model.texts["Note"]
        Rectangle {
            width: parent.width
            height: Math.min(Math.max(note.implicitHeight, 20), 60) + 16
            radius: 8
            color: UiCore.theme.card
            TextArea {
                id: note
                objectName: "note"
                anchors.fill: parent
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                color: UiCore.theme.text
                text: box.model.note
                background: null
                onTextChanged: {
                    if (length > 300) remove(300, length)
                    if (box.model.note !== text) box.model.note = text
                }
            }
        }
    }
    PlainText {
        objectName: "tagsHeading"
        visible: box.model.tagChips.length > 0
        text: box.model.texts["Tags"]
        font.weight: Font.DemiBold
    }
    Flow {
        visible: box.model.tagChips.length > 0
        width: parent.width
        spacing: 6
        Repeater {
            model: box.model.tagChips
            delegate: AddressBookTag {
                required property var modelData
                chip: modelData
                onTapped: box.model.tapTag(name)
            }
        }
    }
    Row {
        objectName: "shareWarning"
        visible: box.model.takesPassword
        width: parent.width
        spacing: 6
        Rectangle {
            width: 16; height: 16; radius: 8; color: "#FFC107"
            PlainText { anchors.centerIn: parent; text: "i"; color: "white"; font.bold: true; font.pixelSize: 11 }
        }
        PlainText { width: parent.width - 22; text: box.model.texts["share_warning_tip"]; font.pixelSize: 12 }
    }
    ProgressBar { objectName: "progress"; visible: box.model.inProgress; indeterminate: true; width: parent.width }
    ButtonRow { visible: box.product; buttons: box.model.buttons; width: parent.width }
}
