// An unread-message count: hidden below 1, else the count in a red circle.
import QtQuick
import Quillon.Core

Rectangle {
    property int count: 0
    property real size: 16
    property real fontSize: 10
    visible: count >= 1
    width: size; height: size; radius: size / 2
    color: "red"
    PlainText { anchors.centerIn: parent; text: parent.count; color: "white"; font.pixelSize: parent.fontSize; wrapMode: Text.NoWrap }
}
