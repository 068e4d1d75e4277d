// A step button of the custom scale row: a 16-point minus or plus in a 28 x 28 hit area.
import QtQuick
import Quillon.Core

Item {
    id: button
    property string glyph
    property string tip
    signal clicked()
    width: 28
    height: 28
    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    Accessible.role: Accessible.Button
    Accessible.name: tip
    Rectangle {
        anchors.fill: parent
        radius: 6
        color: UiCore.theme.text
        opacity: area.containsMouse ? 0.08 : 0
    }
    Rectangle {
        anchors.centerIn: parent
        width: 12; height: 2
        color: UiCore.theme.text
    }
    Rectangle {
        anchors.centerIn: parent
        visible: button.glyph === "+"
        width: 2; height: 12
        color: UiCore.theme.text
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
    PlainToolTip { visible: area.containsMouse && button.tip.length > 0; text: button.tip }
}
