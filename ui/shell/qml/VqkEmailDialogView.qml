// Register, reset the password or bind an e-mail: the e-mail and its code, the password
// twice where one is set, the error line, Cancel and the action.
import QtQuick
import Quillon.Core

AlertFrame {
    id: box
    property var dialog
    property var model
    readonly property var t: model.texts
    title: model.title
    minWidth: 300
    maxWidth: 300
    Column {
        width: parent.width
        VqkFieldGroup {
            VqkField {
                objectName: "email"; placeholderText: box.t.email; text: box.model.email
                inputMethodHints: Qt.ImhEmailCharactersOnly; enabled: !box.model.busy
                onTextEdited: box.model.email = text
            }
            VqkFieldSeparator {}
            VqkField {
                id: code
                objectName: "code"; placeholderText: box.t.code; text: box.model.code
                enabled: !box.model.busy; suffixWidth: sender.width
                onTextEdited: box.model.code = text
                VqkCodeButton { id: sender; model: box.model.codeButton; anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter }
            }
        }
        Item { visible: box.model.hasPasswords; width: 1; height: 10 }
        VqkFieldGroup {
            visible: box.model.hasPasswords
            VqkField {
                objectName: "password"; placeholderText: box.t.password; text: box.model.password; obscure: true
                enabled: !box.model.busy; onTextEdited: box.model.password = text
            }
            VqkFieldSeparator {}
            VqkField {
                objectName: "repeat"; placeholderText: box.t.repeat; text: box.model.repeat; obscure: true
                enabled: !box.model.busy; onTextEdited: box.model.repeat = text
            }
        }
        VqkErrorLine { text: box.model.error }
    }
    ButtonRow { buttons: box.model.buttons; width: parent.width }
}
