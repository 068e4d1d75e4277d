// The settings tab's page until the settings screens land: its title and opening page.
import QtQuick
import Quillon.Core

Rectangle {
    property string initialPage: "general"
    color: UiCore.theme.background
    PlainText {
        anchors.centerIn: parent
        text: UiCore.tr("Settings")
        font.pixelSize: 18
        color: UiCore.theme.subText
    }
}
