// The port-forward window's frame (PortForwardTabPage): the tab bar with "New Connection"
// at its tail over the selected peer's page, framed by the window's border, and the
// window's own dialogs.
import QtQuick
import Quillon.Core

Rectangle {
    id: page
    property var tabPage: null
    color: UiCore.product ? Vqk.ftPage : UiCore.theme.background
    Item {
        id: area
        objectName: "sessionArea"
        anchors.fill: parent
        readonly property real border: UiCore.state.windowBorderWidth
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
                objectName: "forwardTabs"
                tab: page.tabPage.bar
                tail: Component {
                    AddButton { tab: page.tabPage.bar; anchors.verticalCenter: parent.verticalCenter }
                }
            }
        }
    }
    DialogHost { objectName: "host"; backdrop: area }
}
