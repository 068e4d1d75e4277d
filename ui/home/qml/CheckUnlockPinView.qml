// Asking for the unlock PIN: one password field and its error, no title.
import QtQuick
import Quillon.Core

AlertFrame {
    id: box
    property var dialog
    property var model
    readonly property bool product: UiCore.product
    minWidth: 300
    maxWidth: 500
    naturalWidth: 320
    actions: product ? [] : model.buttons
    PasswordField { objectName: "pin"; model: box.model.field; width: parent.width }
    ButtonRow { visible: box.product; buttons: box.model.buttons; width: parent.width }
}
