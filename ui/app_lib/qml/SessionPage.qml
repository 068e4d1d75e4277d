// A session window's page frame: a remote-desktop or view-camera window's tab bar over the
// selected tab's page (its tab page given), and the window's dialogs.
import QtQuick
import Quillon.Core
import Quillon.Remote

Rectangle {
    id: page
    // The window's tab page; none for the kinds without a bar.
    property var tabPage: null
    color: UiCore.theme.background
    Item {
        id: area
        objectName: "sessionArea"
        anchors.fill: parent
        // The window's border (none in full screen), framing the bar and the pages.
        readonly property real border: page.tabPage !== null ? UiCore.state.windowBorderWidth : 0
        Rectangle {
            objectName: "windowBorder"
            anchors.fill: parent
            z: 1
            visible: area.border > 0
            color: "transparent"
            border.width: area.border
            border.color: UiCore.theme.tabbar.dividerColor
        }
        Loader {
            anchors.fill: parent
            anchors.margins: area.border
            active: page.tabPage !== null
            sourceComponent: DesktopTabView {
                objectName: "sessionTabs"
                tab: page.tabPage.bar
                // The connection, link badge and unread count, and the tab's menu.
                label: Component { TabLabel {} }
                // The relative mouse mode badge of the selected tab, then "New Connection".
                tail: Component {
                    Row {
                        spacing: 6
                        RelativeMouseModeHint {
                            model: page.tabPage.relativeMouseHint
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        AddButton { tab: page.tabPage.bar; anchors.verticalCenter: parent.verticalCenter }
                    }
                }
            }
        }
    }
    DialogHost { objectName: "host"; backdrop: area }
    // Shown while an AI client controls this device, over everything else.
    AutomationBanner {}
}
