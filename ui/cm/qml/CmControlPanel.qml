// The buttons at the bottom of a card, by the connection's state. Product: the call cards,
// then rows of pill buttons sharing the width 8 apart. Classic: 28-high rounded buttons; "Accept and
// Elevate" spans the width over "Accept" and "Cancel" (an outline). No button takes focus,
// so no key can press one; each press goes through the window's click guard.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Column {
    id: panel
    required property var card
    spacing: 8
    readonly property bool product: card.product
    CmCallCards {
        visible: panel.product && (call.inCall || call.incoming)
        width: panel.width
        call: panel.card.call
    }
    Repeater {
        model: panel.card.buttonRows
        delegate: Row {
            id: buttonRow
            required property var modelData
            width: panel.width
            spacing: 8
            Repeater {
                model: buttonRow.modelData
                delegate: Loader {
                    id: slot
                    required property var modelData
                    width: (buttonRow.width - buttonRow.spacing * (buttonRow.modelData.length - 1)) / buttonRow.modelData.length
                    sourceComponent: panel.product ? pill : classic
                    Component {
                        id: pill
                        VqkCmPillButton {
                            objectName: "cmButton_" + slot.modelData.key
                            width: slot.width
                            label: slot.modelData.text
                            icon: slot.modelData.icon
                            tone: slot.modelData.tone
                            tooltip: slot.modelData.tooltip
                            onTapped: panel.card.press(slot.modelData.key)
                        }
                    }
                    Component {
                        id: classic
                        Rectangle {
                            id: b
                            objectName: "cmButton_" + slot.modelData.key
                            readonly property string tone: slot.modelData.tone
                            readonly property bool outline: slot.modelData.key === "cancel"
                            readonly property bool red: tone === "destructive" && !outline
                            width: slot.width
                            height: 28
                            radius: 10
                            activeFocusOnTab: false
                            color: outline ? "transparent" : (red ? "#FFE04F5F" : UiCore.theme.accent)
                            border.width: outline ? 1 : 0
                            border.color: UiCore.theme.outlineButtonBorder
                            opacity: mouse.pressed ? 0.8 : 1
                            Row {
                                anchors.centerIn: parent
                                spacing: 4
                                VqkIcon {
                                    visible: slot.modelData.icon.length > 0
                                    name: slot.modelData.icon
                                    size: 14
                                    tint: b.outline ? UiCore.theme.text : "white"
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                PlainText {
                                    text: slot.modelData.text
                                    width: Math.min(implicitWidth, b.width - 32)
                                    elide: Text.ElideRight
                                    wrapMode: Text.NoWrap
                                    color: b.outline ? UiCore.theme.text : "white"
                                    font.pixelSize: 13
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                            MouseArea {
                                id: mouse
                                anchors.fill: parent
                                hoverEnabled: true
                                // "Audio input" opens its menu as it is pressed; its tap does nothing.
                                readonly property bool onPress: slot.modelData.key === "audioInput"
                                onPressed: (e) => { if (onPress) panel.card.call.pressAudioInput(b, mapToItem(null, e.x, e.y)) }
                                onClicked: if (!onPress) panel.card.press(slot.modelData.key)
                            }
                            ToolTip.visible: slot.modelData.tooltip.length > 0 && mouse.containsMouse
                            ToolTip.text: slot.modelData.tooltip
                        }
                    }
                }
            }
        }
    }
}
