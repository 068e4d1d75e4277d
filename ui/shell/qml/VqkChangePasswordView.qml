// The password change: current and new password (twice), the e-mail code, a hint or the
// error, Cancel and Change.
import QtQuick
import Quillon.Core

AlertFrame {
    id: box
    property var dialog
    property var model
    readonly property var t: model.texts
    title: model.title
    minWidth: 320
    maxWidth: 320
    Column {
        width: parent.width
        VqkFieldGroup {
            VqkField { objectName: "old"; placeholderText: box.t.old; text: box.model.oldPassword; obscure: true; enabled: !box.model.busy; onTextEdited: box.model.oldPassword = text }
            VqkFieldSeparator {}
            VqkField { objectName: "new"; placeholderText: box.t["new"]; text: box.model.newPassword; obscure: true; enabled: !box.model.busy; onTextEdited: box.model.newPassword = text }
            VqkFieldSeparator {}
            VqkField { objectName: "repeat"; placeholderText: box.t.repeat; text: box.model.repeat; obscure: true; enabled: !box.model.busy; onTextEdited: box.model.repeat = text }
        }
        Item { width: 1; height: 10 }
        VqkFieldGroup {
            VqkField {
                objectName: "code"; placeholderText: box.t.code; text: box.model.code
                enabled: !box.model.busy; suffixWidth: sender.width
                onTextEdited: box.model.code = text
                VqkCodeButton { id: sender; model: box.model.codeButton; anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter }
            }
        }
        Item { width: 1; height: 8 }
        PlainText {
            objectName: "hint"
            width: parent.width
            text: box.model.error.length > 0 ? box.model.error : box.model.hint
            color: box.model.error.length > 0 ? "#FF3B30" : UiCore.theme.subText
            font.pixelSize: 12
            lineHeight: 1.4
        }
    }
    ButtonRow { buttons: box.model.buttons; width: parent.width }
}
