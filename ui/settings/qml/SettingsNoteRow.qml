// A note in small print, or in its place the error it carries, in red.
import QtQuick
import Quillon.Core

Item {
    id: note
    property var control
    property bool product: false
    implicitHeight: line.implicitHeight + 8
    PlainText {
        id: line
        objectName: "noteText"
        x: note.product ? 16 : 0
        y: 4
        width: parent.width - 2 * x
        wrapMode: Text.Wrap
        text: note.control.error.length > 0 ? note.control.error : note.control.text
        color: note.control.error.length > 0 ? "#E53935" : UiCore.theme.subText
        font.pixelSize: 12
    }
}
