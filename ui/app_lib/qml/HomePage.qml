// The main window's root: its tab page (the Home tab, and Settings in the classic look),
// with the host of the window's dialogs over it (the link confirmation among them).
import QtQuick
import Quillon.Core

Item {
    id: root
    required property var tabPage
    DesktopTabPageView { id: page; anchors.fill: parent; page: root.tabPage }
    DialogHost { objectName: "host"; backdrop: page }
    // Shown while an AI client controls this device, over everything else.
    AutomationBanner {}
}
