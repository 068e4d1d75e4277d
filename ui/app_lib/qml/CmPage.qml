// The connection manager's window.
import QtQuick
import Quillon.Core
import Quillon.Cm

Item {
    required property var page
    DesktopServerPageView {
        anchors.fill: parent
        page: parent.page
    }
    // Shown while an AI client controls this device, over everything else.
    AutomationBanner {}
}
