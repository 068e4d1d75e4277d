// The Network tab's Wi-Fi low-latency group: the switch, the explanation, the guard's
// state, and the service's installation while it is missing.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Column {
    id: root
    property var card
    width: parent ? parent.width : 480
    spacing: 6
    PlainText { text: root.card.caption; font.pixelSize: 12; font.weight: Font.DemiBold; color: UiCore.theme.subText }
    Rectangle {
        width: parent.width
        height: rows.implicitHeight + 16
        radius: 10
        color: UiCore.theme.dark ? "#2C2C2E" : "white"
        border.width: 0.5
        border.color: UiCore.theme.dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.08)
        Column {
            id: rows
            x: 14; y: 8
            width: parent.width - 28
            spacing: 6
            Item {
                width: parent.width
                height: Math.max(label.implicitHeight, toggle.implicitHeight)
                PlainText {
                    id: label
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - toggle.width - 12
                    text: root.card.label
                }
                Switch {
                    id: toggle
                    objectName: "wifiSwitch"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    checked: root.card.on
                    enabled: root.card.switchEnabled
                    onToggled: root.card.setOn(checked)
                }
            }
            PlainText { width: parent.width; text: root.card.explanation; font.pixelSize: 12; color: UiCore.theme.subText }
            PlainText { objectName: "wifiStatus"; width: parent.width; text: root.card.status; font.pixelSize: 12; color: UiCore.theme.subText }
            Item {
                visible: !root.card.installed
                width: parent.width
                height: visible ? 28 : 0
                PlainText { anchors.verticalCenter: parent.verticalCenter; text: root.card.serviceLabel }
                PlainText {
                    objectName: "wifiAuthorize"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.card.authorizeLabel
                    wrapMode: Text.NoWrap
                    color: UiCore.theme.accent
                    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: root.card.authorize() }
                }
            }
        }
    }
}
