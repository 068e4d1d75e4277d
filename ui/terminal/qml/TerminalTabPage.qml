// The terminal window's frame: the tab bar in the terminal's colours with "New tab" at its
// tail, over the selected terminal, the whole window framed, and the window's dialogs and
// notices.
import QtQuick
import Quillon.Core

Rectangle {
    id: page
    objectName: "terminalTabPage"
    property var tabPage: null
    readonly property var chrome: tabPage ? tabPage.chrome : ({})
    color: chrome.background !== undefined ? chrome.background : "#16161e"
    onTabPageChanged: if (tabPage) tabPage.attachView(page)
    Component.onCompleted: if (tabPage) tabPage.attachView(page)
    Item {
        id: area
        objectName: "sessionArea"
        anchors.fill: parent
        readonly property real border: Math.max(1, UiCore.state.windowBorderWidth)
        Rectangle {
            objectName: "windowBorder"
            anchors.fill: parent
            z: 1
            color: "transparent"
            border.width: area.border
            border.color: page.chrome.border !== undefined ? page.chrome.border : "#24253a"
        }
        Loader {
            anchors.fill: parent
            anchors.margins: area.border
            active: page.tabPage !== null
            sourceComponent: DesktopTabView {
                objectName: "terminalTabs"
                tab: page.tabPage.bar
                colours: page.chrome.tabbar
                darkBar: true
                tail: Component {
                    ActionIcon {
                        objectName: "newTerminalButton"
                        anchors.verticalCenter: parent.verticalCenter
                        colours: page.chrome.tabbar
                        message: UiCore.tr("New tab")
                        glyph: "add"
                        onTapped: page.tabPage.addNewTerminalForCurrentPeer()
                    }
                }
            }
        }
    }
    DialogHost { objectName: "host"; backdrop: area }
}
