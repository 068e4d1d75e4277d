// The install card's button: its label on one line, shrinking from 20 to 12 px to fit.
import QtQuick
import Quillon.Core

Rectangle {
    id: button
    required property var model
    width: 150
    implicitHeight: label.implicitHeight + 16
    radius: 10
    color: model.fill
    border.color: model.border
    PlainText {
        id: label
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        text: button.model.label
        color: "white"
        wrapMode: Text.NoWrap
        maximumLineCount: 1
        fontSizeMode: Text.HorizontalFit
        font.pixelSize: 20
        minimumPixelSize: 12
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onPressed: button.model.pointerDown()
        onReleased: button.model.pointerUp()
        onCanceled: button.model.tapCancelled()
        onContainsMouseChanged: button.model.hover(containsMouse)
        onClicked: button.model.tap()
    }
}
