// The Account tab: one group with the sign-in or sign-out button and, while signed in, the
// user's card (avatar, the name, "@" and the user name).
import QtQuick
import QtQuick.Controls
import Quillon.Core

SettingsTabPage {
    id: tab
    readonly property var account: tab.tabState
    readonly property bool product: UiCore.product
    Flickable {
        anchors.fill: parent
        contentHeight: body.implicitHeight + 48
        clip: true
        Column {
            id: body
            x: tab.product ? 0 : 15; y: 16
            width: Math.min(tab.width - 30, tab.product ? 1008 : 560)
            spacing: 10
            PlainText {
                text: tab.account ? tab.account.title : ""
                font.pixelSize: tab.product ? 12 : 16
                font.weight: tab.product ? Font.DemiBold : Font.Bold
                color: tab.product ? UiCore.theme.subText : UiCore.theme.text
                leftPadding: tab.product ? 40 : 10
            }
            Rectangle {
                x: tab.product ? 24 : 0
                width: parent.width - (tab.product ? 48 : 0)
                height: card.implicitHeight + 24
                radius: tab.product ? 12 : 8
                color: UiCore.theme.card
                border.color: UiCore.theme.dialogBorder
                border.width: 1
                Column {
                    id: card
                    x: 16; y: 12
                    width: parent.width - 32
                    spacing: 12
                    Loader {
                        sourceComponent: tab.product ? vqkButton : classicButton
                    }
                    Row {
                        objectName: "userCard"
                        visible: !!tab.account && tab.account.signedIn
                        spacing: 12
                        Avatar {
                            visible: !!tab.account && !!tab.account.avatar
                            model: tab.account && tab.account.avatar ? tab.account.avatar : ({ fallback: true, source: "" })
                            size: 44
                        }
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            width: card.width - 60
                            PlainText {
                                objectName: "displayName"
                                text: tab.account ? tab.account.displayName : ""
                                width: parent.width
                                font.pixelSize: 16; font.weight: Font.DemiBold
                                elide: Text.ElideRight; maximumLineCount: 1; wrapMode: Text.NoWrap
                            }
                            TextEdit {
                                objectName: "handle"
                                text: tab.account ? tab.account.handle : ""
                                textFormat: TextEdit.PlainText
                                readOnly: true; selectByMouse: true
                                font.pixelSize: 13
                                color: UiCore.theme.subText
                            }
                        }
                    }
                }
            }
        }
    }
    Component {
        id: classicButton
        Rectangle {
            objectName: "accountButton"
            width: label.implicitWidth + 32; height: 32; radius: 4
            color: area.containsMouse ? Qt.lighter(UiCore.theme.primaryButton, 1.1) : UiCore.theme.primaryButton
            PlainText {
                id: label
                anchors.centerIn: parent
                text: tab.account ? tab.account.buttonLabel : ""
                color: UiCore.theme.primaryButtonText
                wrapMode: Text.NoWrap
            }
            MouseArea { id: area; anchors.fill: parent; hoverEnabled: true; onClicked: tab.account.press() }
        }
    }
    Component {
        id: vqkButton
        VqkPushButton {
            objectName: "accountButton"
            text: tab.account ? tab.account.buttonLabel : ""
            onTapped: tab.account.press()
        }
    }
}
