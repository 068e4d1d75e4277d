// A peer's round avatar at 52: its checked image, else the monogram in white on a gray
// vertical gradient.
import QtQuick
import Quillon.Core

Avatar {
    id: a
    property string monogram: "?"
    size: 52
    borderRadius: 26
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        gradient: Gradient {
            GradientStop { position: 0; color: "#FFA1A1AA" }
            GradientStop { position: 1; color: "#FF6E6E78" }
        }
        PlainText {
            anchors.centerIn: parent
            text: a.monogram
            color: "white"
            font.pixelSize: 22
            font.weight: Font.DemiBold
            wrapMode: Text.NoWrap
        }
    }
}
