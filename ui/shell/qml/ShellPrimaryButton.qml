// The shell pages' filled blue button.
import QtQuick
import Quillon.Core

Rectangle {
    id: button
    property string text
    signal clicked()
    width: Math.max(140, label.implicitWidth + 40); height: 40; radius: 10
    color: mouse.pressed ? "#1F6AE0" : mouse.containsMouse ? "#3A86F8" : "#2E7CF6"
    PlainText { id: label; anchors.centerIn: parent; text: button.text; color: "white"; font.pixelSize: 15; font.weight: Font.DemiBold; wrapMode: Text.NoWrap }
    MouseArea { id: mouse; anchors.fill: parent; hoverEnabled: true; onClicked: button.clicked() }
}
