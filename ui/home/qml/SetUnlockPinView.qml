// Setting the unlock PIN: the PIN and its confirmation, both hidden, each with its error.
import QtQuick
import Quillon.Core

AlertFrame {
    id: box
    property var dialog
    property var model
    readonly property bool product: UiCore.product
    title: model.title
    minWidth: 300
    maxWidth: 500
    naturalWidth: 360
    actions: product ? [] : model.buttons
    DialogTextField {
        id: pin
        objectName: "pin"
        width: parent.width
        title: box.model.pinLabel
        errorText: box.model.pinError
        obscureText: true
        maxLength: box.model.maxLength > 0 ? box.model.maxLength : 32767
        helperText: pin.input.length + "/" + pin.maxLength
        text: box.model.pin
        Connections { target: pin.input; function onTextEdited() { box.model.pin = pin.input.text } }
    }
    DialogTextField {
        id: confirm
        objectName: "confirmation"
        width: parent.width
        autoFocus: false
        title: box.model.confirmationLabel
        errorText: box.model.confirmError
        obscureText: true
        maxLength: box.model.maxLength > 0 ? box.model.maxLength : 32767
        helperText: confirm.input.length + "/" + confirm.maxLength
        text: box.model.confirmation
        Connections { target: confirm.input; function onTextEdited() { box.model.confirmation = confirm.input.text } }
    }
    ButtonRow { visible: box.product; buttons: box.model.buttons; width: parent.width }
}
