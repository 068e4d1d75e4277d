// "Connect from a link?": the peer, the kind of session and what else the link carries,
// each as written in the link.
import QtQuick
import Quillon.Core

AlertFrame {
    id: box
    property var dialog
    property var model
    minWidth: 280
    maxWidth: 500
    actions: UiCore.product ? [] : model.buttons
    title: model.title
    Repeater {
        model: box.model.lines
        delegate: PlainText {
            required property string modelData
            objectName: "linkLine"
            text: modelData
            width: parent.width
            wrapMode: Text.WrapAnywhere
        }
    }
    ButtonRow { visible: UiCore.product; buttons: box.model.buttons; width: parent.width }
}
