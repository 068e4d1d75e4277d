// A fully rounded label: the colour at 15 % behind a small icon and one line of text.
import QtQuick
import Quillon.Core

Rectangle {
    id: pill
    property string text
    property color tint
    property string icon
    property real maxWidth: 200
    implicitHeight: 20
    implicitWidth: Math.min(maxWidth, row.implicitWidth + 14)
    height: implicitHeight
    width: implicitWidth
    radius: height / 2
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.15)
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        VqkIcon { visible: pill.icon.length > 0; name: pill.icon; size: 11; tint: pill.tint; anchors.verticalCenter: parent.verticalCenter }
        PlainText {
            text: pill.text
            width: Math.min(implicitWidth, pill.maxWidth - 32)
            elide: Text.ElideRight
            wrapMode: Text.NoWrap
            font.pixelSize: 11
            font.weight: Font.Medium
            color: pill.tint
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
