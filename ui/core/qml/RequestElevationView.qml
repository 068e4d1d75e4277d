// The request for elevated rights: ask the remote user, or transmit an administrator
// account (its fields only while that is chosen).
import QtQuick
import Quillon.Core

AlertFrame {
    id: box
    property var dialog
    property var model
    readonly property bool product: UiCore.product
    title: model.title
    minWidth: 300
    maxWidth: 452
    naturalWidth: 420
    actions: product ? [] : model.buttons
    readonly property bool logon: model.method === "logon"

    RadioEntry {
        objectName: "ask"
        width: parent.width
        dense: false
        title: box.model.askLabel
        value: ""
        groupValue: box.model.method
        onChanged: (v) => box.model.method = v
    }
    PlainText { x: 8; width: parent.width - 8; text: box.model.askNote; font.pixelSize: 11; color: UiCore.theme.subText }
    RadioEntry {
        objectName: "logon"
        width: parent.width
        dense: false
        title: box.model.logonLabel
        value: "logon"
        groupValue: box.model.method
        onChanged: (v) => box.model.method = v
    }
    Loader {
        width: parent.width
        active: box.logon
        visible: active
        sourceComponent: Column {
            spacing: 8
            Rectangle {
                width: parent.width
                height: tip.implicitHeight + 16
                radius: 6
                color: Qt.rgba(UiCore.theme.accent.r, UiCore.theme.accent.g, UiCore.theme.accent.b, 0.12)
                PlainText { id: tip; x: 8; y: 8; width: parent.width - 16; text: box.model.logonTip; font.pixelSize: 12 }
            }
            DialogTextField {
                id: username
                objectName: "username"
                width: parent.width
                autoFocus: false
                title: box.model.usernameLabel
                hintText: box.model.usernameHint
                text: box.model.username
                errorText: box.model.usernameError
                Connections { target: username.input; function onTextEdited() { box.model.username = username.input.text } }
                prefix: AccountIcon {}
            }
            PasswordField { objectName: "elevationPassword"; width: parent.width; model: box.model.password }
        }
    }
    ButtonRow { visible: box.product; buttons: box.model.buttons; width: parent.width }
}
