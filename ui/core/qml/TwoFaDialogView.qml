// The two-factor dialog: the code field, the trust choice when the peer offers it, and OK
// only while the code is complete.
import QtQuick
import QtQuick.Controls
import Quillon.Core

AlertFrame {
    id: box
    property var dialog
    property var model
    readonly property bool product: UiCore.product
    title: model.title
    minWidth: 280
    maxWidth: 452
    actions: product ? [] : model.buttons
    CodeField { objectName: "code"; model: box.model.code; width: parent.width }
    CheckBox {
        objectName: "trust"
        visible: box.model.trustShown
        text: box.model.trustLabel
        checked: box.model.trust
        onToggled: box.model.trust = checked
    }
    ButtonRow { visible: box.product; buttons: box.model.buttons; width: parent.width }
}
