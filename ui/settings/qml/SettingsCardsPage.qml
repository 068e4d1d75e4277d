// A tab made of cards: the lock bar of a locked tab, then its cards, which take no input
// while the tab is locked.
import QtQuick
import Quillon.Core

SettingsTabPage {
    id: tab
    // The product shell's slot sits with the cards, under the lock, instead of below them.
    property bool slotInLock: false
    // What follows the cards and the slot, outside the lock.
    property Component footer: null
    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.height + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: column
            x: tab.tabState && tab.tabState.product ? 24 : 15
            y: 16
            width: Math.min(flick.width - 2 * x, 560)
            spacing: 14
            // The lock bar.
            Loader {
                width: parent.width
                active: !!tab.tabState && tab.tabState.locked
                visible: active
                sourceComponent: Rectangle {
                    objectName: "lockBar"
                    height: 44
                    radius: tab.tabState.product ? 10 : 4
                    color: tab.tabState.product ? (UiCore.theme.dark ? "#2C2C2E" : "white") : UiCore.theme.card
                    border.width: 0.5
                    border.color: UiCore.theme.dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.1)
                    Row {
                        anchors.centerIn: parent
                        spacing: 8
                        VqkIcon { name: "lock"; size: 16; tint: UiCore.theme.accent; anchors.verticalCenter: parent.verticalCenter }
                        PlainText {
                            text: tab.tabState.lockLabel
                            color: UiCore.theme.accent
                            font.pixelSize: 14
                        }
                    }
                    TapHandler { onTapped: tab.tabState.unlock() }
                }
            }
            PreventMouseKey {
                objectName: "lockedContent"
                width: parent.width
                height: cards.height
                blocked: !!tab.tabState && tab.tabState.locked
                Column {
                    id: cards
                    width: parent.width
                    spacing: 14
                    Repeater {
                        model: tab.tabState ? tab.tabState.cards : []
                        SettingsCardView {
                            required property var modelData
                            width: cards.width
                            card: modelData
                            product: tab.tabState.product
                        }
                    }
                    Loader {
                        width: parent.width
                        active: tab.visible && !!tab.slot && tab.slotInLock
                        sourceComponent: tab.slot
                    }
                }
            }
            Loader {
                width: parent.width
                active: tab.visible && !!tab.slot && !tab.slotInLock
                sourceComponent: tab.slot
            }
            Loader {
                width: parent.width
                active: !!tab.footer
                sourceComponent: tab.footer
            }
        }
    }
}
