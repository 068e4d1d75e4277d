// Setting up two-factor sign-in: the QR code of the core's provisioning text, its secret
// to type by hand, and the first code; OK only while the code is six digits.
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
    TextEdit {
        width: parent.width
        text: box.model.desc
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        font.pixelSize: 12
        color: UiCore.theme.text
    }
    Image {
        objectName: "qr"
        anchors.horizontalCenter: parent.horizontalCenter
        width: 160
        height: 160
        source: box.model.qrSource
        // One module is a few pixels: no smoothing, or the edges blur.
        smooth: false
    }
    TextEdit {
        objectName: "secret"
        width: parent.width
        horizontalAlignment: TextEdit.AlignHCenter
        text: box.model.secret
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.WrapAnywhere
        font.pixelSize: 12
        color: UiCore.theme.text
    }
    CodeField { objectName: "code"; model: box.model.code; width: parent.width }
    ButtonRow { visible: box.product; buttons: box.model.buttons; width: parent.width }
}
