// The second virtual display driver's row: minus, how many displays are plugged in, plus;
// a button that cannot be used is greyed and deaf.
import QtQuick
import Quillon.Core

Item {
    id: row
    property var entry
    property bool current
    objectName: "virtualDisplayCounter"
    implicitWidth: 200
    implicitHeight: 36
    Row {
        anchors.centerIn: parent
        spacing: 16
        ScaleStepButton {
            objectName: "virtualDisplayMinus"
            glyph: "-"
            enabled: row.entry !== null && row.entry.canMinus
            opacity: enabled ? 1 : 0.35
            onClicked: if (row.entry) row.entry.minus()
        }
        PlainText {
            objectName: "virtualDisplayCount"
            anchors.verticalCenter: parent.verticalCenter
            text: row.entry ? String(row.entry.count) : ""
            font.pixelSize: 14
            color: UiCore.theme.text
        }
        ScaleStepButton {
            objectName: "virtualDisplayPlus"
            glyph: "+"
            enabled: row.entry !== null && row.entry.canPlus
            opacity: enabled ? 1 : 0.35
            onClicked: if (row.entry) row.entry.plus()
        }
    }
}
