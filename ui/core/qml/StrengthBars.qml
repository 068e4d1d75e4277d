// Three strength bars and their label.
import QtQuick
import Quillon.Core

Row {
    id: bars
    required property var model
    spacing: 8
    Row {
        spacing: bars.model.product ? 2 : 0
        anchors.verticalCenter: parent.verticalCenter
        Repeater {
            model: 3
            delegate: Rectangle {
                width: 60
                height: bars.model.product ? 4 : 8
                radius: bars.model.product ? 2 : 0
                color: index < bars.model.bars ? bars.model.colour : (bars.model.product ? "#E0E0E0" : "#9E9E9E")
            }
        }
    }
    PlainText { visible: text.length > 0; text: bars.model.label; wrapMode: Text.NoWrap }
}
