// A dialog's error line: red, centred, no room while empty; it grows and shrinks.
import QtQuick
import Quillon.Core

Item {
    id: line
    property string text
    property real gap: 8
    objectName: "error"
    width: parent ? parent.width : 272
    clip: true
    height: text.length > 0 ? label.implicitHeight + gap : 0
    Behavior on height { NumberAnimation { duration: 150 } }
    PlainText {
        id: label
        y: line.gap
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: line.text
        color: "#FF3B30"
        font.pixelSize: 12
    }
}
