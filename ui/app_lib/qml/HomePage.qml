// The interim home page of the main window: its frame and title until the home issue
// brings the boards.
import QtQuick
import Quillon.Core

Rectangle {
    color: UiCore.theme.background
    Column {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 24
        spacing: 10
        PlainText {
            text: UiCore.tr("Your Desktop")
            font.pixelSize: 20
            font.bold: true
        }
    }
}
