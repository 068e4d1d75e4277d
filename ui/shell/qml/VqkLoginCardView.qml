// The sign-in card: icon and title, account and password, the error line, Sign In, and
// the links to reset the password, sign up and cancel.
import QtQuick
import QtQuick.Controls
import Quillon.Core

AlertFrame {
    id: box
    property var dialog
    property var model
    readonly property var t: model.texts
    // 272 wide in all.
    minWidth: 224
    maxWidth: 224
    Column {
        width: parent.width
        Item { width: 1; height: 8 }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 52; height: 52; radius: 12; clip: true; color: "transparent"
            AppIcon { size: 52 }
        }
        Item { width: 1; height: 12 }
        PlainText {
            width: parent.width; horizontalAlignment: Text.AlignHCenter
            text: box.t.title; font.pixelSize: 15; font.weight: Font.DemiBold
        }
        Item { width: 1; height: 4 }
        PlainText {
            width: parent.width; horizontalAlignment: Text.AlignHCenter
            text: box.t.subtitle; font.pixelSize: 12; color: UiCore.theme.subText
        }
        Item { width: 1; height: 18 }
        VqkFieldGroup {
            VqkField {
                id: account
                objectName: "account"
                placeholderText: box.t.account
                text: box.model.user
                enabled: !box.model.busy
                onTextEdited: box.model.user = text
                Keys.onReturnPressed: password.forceActiveFocus()
                Keys.onEnterPressed: password.forceActiveFocus()
            }
            VqkFieldSeparator {}
            VqkField {
                id: password
                objectName: "password"
                placeholderText: box.t.password
                text: box.model.password
                obscure: !box.model.passwordVisible
                enabled: !box.model.busy
                suffixWidth: 27
                onTextEdited: box.model.password = text
                Keys.onReturnPressed: box.model.submit()
                Keys.onEnterPressed: box.model.submit()
                VqkLineGlyph {
                    objectName: "eye"
                    anchors.right: parent.right; anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    size: 17
                    name: box.model.passwordVisible ? "eye-off" : "eye"
                    tint: UiCore.theme.subText
                    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: box.model.togglePassword() }
                }
            }
        }
        VqkErrorLine { text: box.model.error }
        Item { width: 1; height: 16 }
        Rectangle {
            objectName: "signIn"
            width: parent.width; height: 36; radius: 9
            color: "#2E7CF6"
            opacity: box.model.busy ? 0.6 : 1
            PlainText {
                visible: !box.model.busy
                anchors.centerIn: parent
                text: box.t.signIn; color: "white"; font.pixelSize: 14; font.weight: Font.DemiBold
            }
            BusyIndicator { visible: box.model.busy; running: visible; anchors.centerIn: parent; width: 20; height: 20 }
            MouseArea {
                anchors.fill: parent; enabled: !box.model.busy
                cursorShape: Qt.PointingHandCursor; onClicked: box.model.submit()
            }
        }
        Item { width: 1; height: 6 }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6
            VqkTextLink { objectName: "forgot"; text: box.t.forgot; font.pixelSize: 13; enabled: !box.model.busy; onActivated: box.model.forgotPassword() }
            PlainText { visible: box.model.registerEnabled; text: "·"; color: UiCore.theme.subText; font.pixelSize: 13 }
            VqkTextLink { objectName: "signUp"; visible: box.model.registerEnabled; text: box.t.signUp; font.pixelSize: 13; enabled: !box.model.busy; onActivated: box.model.signUp() }
        }
        Item { width: 1; height: 6 }
        VqkTextLink {
            objectName: "cancel"
            anchors.horizontalCenter: parent.horizontalCenter
            text: box.t.cancel; font.pixelSize: 13
            onActivated: box.model.cancel()
        }
    }
    // The first focus once drawn: the password when the account is filled in.
    Timer { interval: 0; running: true; onTriggered: (box.model.passwordFirst ? password : account).forceActiveFocus() }
}
