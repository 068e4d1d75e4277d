// The home page's powered-by line: a link to the product family's site.
import QtQuick
import Quillon.Core

Item {
    id: line
    required property var model
    visible: model.shown
    implicitWidth: visible ? label.implicitWidth : 0
    implicitHeight: visible ? label.implicitHeight + 6 : 0
    PlainText {
        id: label
        y: 6
        text: line.model.text
        font.pixelSize: 9
        font.underline: true
        opacity: 0.5
        wrapMode: Text.NoWrap
        MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: line.model.open() }
    }
}
