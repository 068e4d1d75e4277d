// The "Important" capsule before a message's title.
import QtQuick
import Quillon.Core

Rectangle {
    property string text
    width: label.implicitWidth + 12
    height: label.implicitHeight + 2
    radius: height / 2
    color: Qt.rgba(1, 0.231, 0.188, 0.12)
    PlainText { id: label; anchors.centerIn: parent; text: parent.text; color: "#FF3B30"; font.pixelSize: 11; font.weight: Font.DemiBold; wrapMode: Text.NoWrap }
}
