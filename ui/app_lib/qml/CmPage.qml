// The connection manager's placeholder window.
import QtQuick
import Quillon.Core

Rectangle {
    color: UiCore.theme.background
    PlainText {
        anchors.centerIn: parent
        text: UiCore.tr("Connection manager")
    }
    // Shown while an AI client controls this device, over everything else.
    AutomationBanner {}
}
