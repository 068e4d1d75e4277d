// The settings page: the title and the tab list on the left, a divider, and the selected
// tab's page on the right; dimmed and deaf while a remote session may not change settings.
import QtQuick
import QtQuick.Layouts
import Quillon.Core
import Quillon.Settings

Rectangle {
    id: page
    objectName: "desktopSettingPage"
    property string initialPage: "general"
    // The product shell's pieces of the Network and About tabs (none in the classic tab).
    property Component networkSlot: null
    property Component aboutSlot: null
    signal openAutomation()
    readonly property alias settings: pageState
    color: UiCore.theme.background

    SettingsPageState {
        id: pageState
        initialPage: page.initialPage
        onAutomationRequested: page.openAutomation()
    }

    RemoteBlock {
        anchors.fill: parent
        model: pageState.block
        enabled: pageState.ready
        Item {
            id: content
            anchors.fill: parent
            enabled: !pageState.dimmed
            Column {
                id: left
                width: 200
                height: parent.height
                Item {
                    width: parent.width
                    height: 62
                    PlainText {
                        objectName: "settingsTitle"
                        x: 20
                        anchors.verticalCenter: parent.verticalCenter
                        text: UiCore.tr("Settings")
                        font.pixelSize: pageState.product ? 17 : 22
                        font.weight: pageState.product ? Font.DemiBold : Font.Normal
                        color: pageState.product ? UiCore.theme.text : UiCore.theme.accent
                    }
                }
                Repeater {
                    model: pageState.tabs
                    SettingsTabItem {
                        required property var modelData
                        tab: modelData
                        product: pageState.product
                        selected: pageState.selectedTab === modelData.key
                        onTapped: pageState.selectTab(modelData.key)
                    }
                }
            }
            Rectangle {
                id: divider
                x: left.width
                width: 1
                height: parent.height
                color: UiCore.theme.dark ? Qt.rgba(1, 1, 1, 0.1) : Qt.rgba(0, 0, 0, 0.1)
            }
            StackLayout {
                id: pages
                objectName: "settingsPages"
                x: left.width + 1
                width: parent.width - x
                height: parent.height
                currentIndex: pageState.controller ? pageState.controller.currentIndex : 0
                Repeater {
                    model: pageState.tabKeys
                    Loader {
                        required property string modelData
                        objectName: "settingsTab_" + modelData
                        // Every tab's page is made once and kept while the user moves on.
                        source: pageState.tabView(modelData)
                        onLoaded: {
                            item.tabKey = modelData
                            item.page = pageState
                            item.tabState = pageState.tabState(modelData)
                            if (modelData === "network") item.slot = page.networkSlot
                            if (modelData === "about") item.slot = page.aboutSlot
                        }
                    }
                }
            }
        }
        // The remote session's veil.
        Rectangle {
            objectName: "settingsDim"
            anchors.fill: parent
            visible: pageState.dimmed
            color: Qt.rgba(0, 0, 0, 0.5)
            MouseArea { anchors.fill: parent; hoverEnabled: true; acceptedButtons: Qt.AllButtons }
        }
    }
}
