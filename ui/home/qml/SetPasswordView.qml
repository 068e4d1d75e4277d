// The permanent password dialog: the password with its strength bars, the confirmation,
// the tip, one tag per rule (met or not), and Cancel, Remove and OK.
import QtQuick
import QtQuick.Shapes
import Quillon.Core

AlertFrame {
    id: box
    property var dialog
    property var model
    readonly property bool product: UiCore.product
    minWidth: product ? 360 : 500
    maxWidth: 500
    actions: product ? [] : model.buttons

    Row {
        spacing: 8
        // A key drawn in blue in the classic look: the bow, the shaft and two bits.
        Shape {
            visible: !box.product
            width: 24; height: 24
            anchors.verticalCenter: parent.verticalCenter
            ShapePath {
                strokeColor: "#0071FF"; strokeWidth: 2.5; fillColor: "transparent"
                PathAngleArc { centerX: 7; centerY: 12; radiusX: 5; radiusY: 5; startAngle: 0; sweepAngle: 360 }
            }
            ShapePath {
                strokeColor: "#0071FF"; strokeWidth: 2.5; fillColor: "transparent"
                startX: 12; startY: 12
                PathLine { x: 23; y: 12 }
                PathMove { x: 19; y: 12 }
                PathLine { x: 19; y: 17 }
                PathMove { x: 22; y: 12 }
                PathLine { x: 22; y: 16 }
            }
        }
        PlainText { text: box.model.title; font.pixelSize: box.product ? 15 : 21 }
    }
    DialogTextField {
        id: pass
        objectName: "password"
        width: parent.width
        title: box.model.passwordLabel
        errorText: box.model.passwordError
        obscureText: true
        maxLength: box.model.maxLength > 0 ? box.model.maxLength : 32767
        text: box.model.password
        Connections { target: pass.input; function onTextEdited() { box.model.password = pass.input.text } }
    }
    StrengthBars { objectName: "strength"; model: box.model.strength }
    DialogTextField {
        id: confirm
        objectName: "confirmation"
        width: parent.width
        autoFocus: false
        title: box.model.confirmationLabel
        errorText: box.model.confirmError
        obscureText: true
        maxLength: box.model.maxLength > 0 ? box.model.maxLength : 32767
        text: box.model.confirmation
        Connections { target: confirm.input; function onTextEdited() { box.model.confirmation = confirm.input.text } }
    }
    Row {
        visible: box.model.passwordTip.length > 0
        width: parent.width
        spacing: 6
        AlertIcon { name: "info"; tint: box.product ? UiCore.theme.subText : "#FFC107" }
        PlainText { width: parent.width - 30; text: box.model.passwordTip; font.pixelSize: 13 }
    }
    Flow {
        objectName: "ruleTags"
        width: parent.width
        spacing: 6
        Repeater {
            model: box.model.ruleTags
            delegate: Rectangle {
                required property var modelData
                width: tagText.implicitWidth + 16
                height: tagText.implicitHeight + 6
                radius: 4
                color: modelData.fill
                PlainText { id: tagText; anchors.centerIn: parent; text: parent.modelData.name; color: parent.modelData.text; font.pixelSize: 12 }
            }
        }
    }
    ButtonRow { visible: box.product; buttons: box.model.buttons; width: parent.width }
}
