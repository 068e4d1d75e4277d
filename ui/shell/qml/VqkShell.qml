// The product look's frame of the main window: the sidebar, and the top bar over one page
// at a time. Everything it shows comes from its ShellModel.
import QtQuick
import Quillon.Core
import Quillon.Automation
import Quillon.Settings

Item {
    id: shell
    objectName: "vqkShell"
    required property var shell
    // The home page's notices, shown under the device page's card.
    property Component notices: null
    readonly property bool dark: UiCore.theme.dark

    Row {
        anchors.fill: parent
        VqkSidebar {
            id: sidebar
            shell: shell.shell
            height: parent.height
        }
        Rectangle {
            objectName: "content"
            width: parent.width - sidebar.width
            height: parent.height
            color: shell.dark ? "#1C1C1E" : "#F5F6F8"
            Column {
                anchors.fill: parent
                VqkTopbar {
                    id: topbar
                    width: parent.width
                    shell: shell.shell
                    model: shell.shell.topbar
                }
                Loader {
                    id: pageArea
                    objectName: "pageArea"
                    width: parent.width
                    height: parent.height - topbar.height
                    // A page that scrolls stays below the bar.
                    clip: true
                    // A new settings tab builds a new settings page.
                    sourceComponent: [devicePage, allDevices, assistPage, favorites, automation, settings][shell.shell.page]
                }
            }
        }
    }

    Component {
        id: devicePage
        VqkDevicePage { model: shell.shell.device; notices: shell.notices }
    }
    Component {
        id: allDevices
        VqkPeersPage { objectName: "peersAll"; model: shell.shell.peers }
    }
    Component {
        id: assistPage
        VqkAssistPage { model: shell.shell.assist }
    }
    Component {
        id: favorites
        VqkPeersPage { objectName: "peersFav"; model: shell.shell.peers }
    }
    Component {
        id: automation
        AutomationPage { objectName: "automationPage" }
    }
    Component {
        id: settings
        Loader {
            objectName: "settingsPage"
            property string tab: shell.shell.settingsTab
            onTabChanged: { active = false; active = true }
            sourceComponent: DesktopSettingPage {
                initialPage: shell.shell.settingsTab
                onOpenAutomation: shell.shell.navigate(4)
                // The shell's pieces of the Network and About tabs: the Wi-Fi group and
                // the update row; the Network tab's automation entry takes the shell to its
                // automation page (page 4) through onOpenAutomation.
                networkSlot: Loader {
                    active: !!shell.shell.wifi
                    sourceComponent: VqkWifiLatency { card: shell.shell.wifi }
                }
                aboutSlot: VqkUpdateRow { objectName: "updateGroup"; update: shell.shell.update }
            }
        }
    }
}
