// A small filled button of the cards: blue, white semibold label.
import QtQuick
import Quillon.Core

Rectangle {
    id: button
    property string label
    property int size: 13
    signal clicked()
    implicitWidth: text.implicitWidth + 24
    implicitHeight: 28
    radius: height / 2
    color: mouse.pressed ? "#0062CC" : "#007AFF"
    PlainText {
        id: text
        anchors.centerIn: parent
        text: button.label
        color: "white"
        wrapMode: Text.NoWrap
        font.pixelSize: button.size
        font.weight: Font.DemiBold
    }
    MouseArea { id: mouse; anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: button.clicked() }
}
