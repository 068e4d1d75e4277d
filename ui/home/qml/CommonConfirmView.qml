// A question with Cancel and OK.
import QtQuick
import Quillon.Core

AlertFrame {
    id: box
    property var dialog
    property var model
    readonly property bool product: UiCore.product
    minWidth: 260
    maxWidth: 500
    naturalWidth: question.implicitWidth
    actions: product ? [] : model.buttons
    PlainText { id: question; objectName: "question"; width: parent.width; text: box.model.question; font.pixelSize: 15 }
    ButtonRow { visible: box.product; buttons: box.model.buttons; width: parent.width }
}
