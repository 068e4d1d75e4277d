// A white Wi-Fi glyph over a white laptop glyph.
import QtQuick
import Quillon.Core

Column {
    spacing: 2
    PlainText { anchors.horizontalCenter: parent.horizontalCenter; text: "\u25E0"; color: "white"; font.pixelSize: 26; wrapMode: Text.NoWrap }
    Item {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 64; height: 44
        Rectangle { x: 8; width: 48; height: 32; radius: 3; color: "transparent"; border.color: "white"; border.width: 3 }
        Rectangle { y: 36; width: 64; height: 5; radius: 2; color: "white" }
    }
}
