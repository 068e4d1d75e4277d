// A titled text with Cancel and one action.
import QtQuick
import Quillon.Core

AlertFrame {
    id: box
    property var dialog
    property var model
    title: model.title
    minWidth: 260
    maxWidth: 320
    naturalWidth: 300
    PlainText { objectName: "text"; width: parent.width; text: box.model.text; font.pixelSize: 13; lineHeight: 1.5 }
    ButtonRow { buttons: box.model.buttons; width: parent.width }
}
