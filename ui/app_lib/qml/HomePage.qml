// The main window's Home tab, with the host of the window's dialogs over it (the link
// confirmation among them).
import QtQuick
import Quillon.Core
import Quillon.Home

Item {
    id: root
    required property var home
    DesktopHomePage { id: page; anchors.fill: parent; home: root.home }
    DialogHost { objectName: "host"; backdrop: page }
}
