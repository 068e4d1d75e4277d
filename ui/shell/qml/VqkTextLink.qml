// A text that acts as a link.
import QtQuick
import Quillon.Core

PlainText {
    id: link
    signal activated()
    property color linkColor: "#2468F2"
    wrapMode: Text.NoWrap
    color: linkColor
    opacity: enabled ? 1 : 0.45
    MouseArea {
        anchors.fill: parent
        enabled: link.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: link.activated()
    }
}
