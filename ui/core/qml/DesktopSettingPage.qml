// The settings tab's page until the settings screens land: its title and opening page.
import QtQuick
import Quillon.Core

Rectangle {
    id: page
    property string initialPage: "general"
    // The height its owner's own groups take at its top: the title is centred below them.
    property real reserved: 0
    color: UiCore.theme.background
    PlainText {
        anchors.horizontalCenter: parent.horizontalCenter
        y: Math.max(page.reserved, page.reserved + (page.height - page.reserved - height) / 2)
        text: UiCore.tr("Settings")
        font.pixelSize: 18
        color: UiCore.theme.subText
    }
}
