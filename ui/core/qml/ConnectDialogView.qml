// The connection dialog's form: the peer's OS account, the connection password with its
// remember choice, or both.
import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Quillon.Core

AlertFrame {
    id: box
    property var dialog
    property var model
    readonly property bool product: UiCore.product
    minWidth: 300
    maxWidth: 452
    naturalWidth: 400
    actions: product ? [] : model.buttons

    Row {
        spacing: 8
        Shape {
            width: 16; height: 16
            anchors.verticalCenter: parent.verticalCenter
            ShapePath {
                strokeWidth: -1
                fillColor: UiCore.theme.text
                PathSvg { path: "M 4 7 L 4 5 A 4 4 0 0 1 12 5 L 12 7 L 10 7 L 10 5 A 2 2 0 0 0 6 5 L 6 7 Z M 3 7 L 13 7 L 13 15 L 3 15 Z" }
            }
        }
        PlainText {
            text: box.model.title
            wrapMode: Text.NoWrap
            font.pixelSize: box.product ? 15 : 21
            font.weight: box.product ? Font.DemiBold : Font.Normal
        }
    }
    // The OS account section, then (12 points below, when both are there) the password.
    Loader {
        width: parent.width
        active: box.model.hasOsAccount
        visible: active
        sourceComponent: Column {
            spacing: 8
            bottomPadding: box.model.hasPassword ? 4 : 0
            PlainText {
                visible: text.length > 0
                width: parent.width
                text: box.model.descTip
                maximumLineCount: 3
                elide: Text.ElideRight
            }
            DialogTextField {
                id: username
                objectName: "osUsername"
                width: parent.width
                title: box.model.usernameLabel
                text: box.model.osUsername
                errorText: box.model.usernameError
                Connections { target: username.input; function onTextEdited() { box.model.osUsername = username.input.text } }
                prefix: AccountIcon {}
            }
            PasswordField { objectName: "osPassword"; width: parent.width; model: box.model.osPassword }
        }
    }
    Loader {
        width: parent.width
        active: box.model.hasPassword
        visible: active
        sourceComponent: Column {
            spacing: 8
            PlainText { width: parent.width; text: box.model.passwordTip; maximumLineCount: 3; elide: Text.ElideRight }
            PasswordField { objectName: "password"; width: parent.width; model: box.model.password }
            CheckBox {
                objectName: "remember"
                text: box.model.rememberLabel
                checked: box.model.remember
                onToggled: box.model.remember = checked
            }
        }
    }
    ButtonRow { visible: box.product; buttons: box.model.buttons; width: parent.width }
}
