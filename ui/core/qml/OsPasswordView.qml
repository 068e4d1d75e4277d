// The peer's OS password: the password, whether the peer logs in by itself, Cancel and OK.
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
    maxWidth: 500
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
            objectName: "title"
            text: box.model.title
            wrapMode: Text.NoWrap
            font.pixelSize: box.product ? 15 : 21
            font.weight: box.product ? Font.DemiBold : Font.Normal
        }
    }
    PasswordField { objectName: "osPassword"; width: parent.width; model: box.model.password }
    CheckBox {
        objectName: "autoLogin"
        text: box.model.autoLoginLabel
        checked: box.model.autoLogin
        onToggled: box.model.autoLogin = checked
    }
    ButtonRow { visible: box.product; buttons: box.model.buttons; width: parent.width }
}
