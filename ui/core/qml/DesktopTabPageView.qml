// The main window's root page: the tab bar with its settings icon (classic look), or the
// Home page alone (product look).
import QtQuick
import Quillon.Core

Rectangle {
    id: root
    property var page
    color: UiCore.theme.background
    Loader {
        anchors.fill: parent
        active: !root.page.product
        sourceComponent: DesktopTabView {
            tab: root.page.tab
            tail: Component {
                ActionIcon {
                    objectName: "settingsIcon"
                    visible: root.page.settingsIconVisible
                    width: visible ? 27 : 0
                    message: UiCore.tr("Settings")
                    glyph: "settings"
                    onTapped: root.page.onAddSetting()
                }
            }
        }
    }
    Item {
        id: home
        objectName: "productHome"
        anchors.fill: parent
        visible: root.page.product
        Component.onCompleted: {
            var p = root.page.homePage
            if (root.page.product && p && p.parent !== undefined) {
                p.parent = home
                p.anchors.fill = home
            }
        }
    }
}
