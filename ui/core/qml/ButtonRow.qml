// The product look's buttons: exactly two side by side, any other number stacked at
// full width.
import QtQuick
import Quillon.Core

Item {
    id: row
    property var buttons: []
    width: parent ? parent.width : 280
    height: buttons.length === 2 ? 30 : Math.max(0, buttons.length * 38 - 8)
    Repeater {
        model: row.buttons
        delegate: DialogButton {
            required property var modelData
            required property int index
            button: modelData
            fixedWidth: row.buttons.length === 2 ? (row.width - 10) / 2 : row.width
            x: row.buttons.length === 2 ? index * (fixedWidth + 10) : 0
            y: row.buttons.length === 2 ? 0 : index * 38
        }
    }
}
