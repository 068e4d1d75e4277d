// The classic sign-in dialog: title and close button, user name and password, the Login
// button and, below "or", one button per single sign-on provider with its status.
import QtQuick
import QtQuick.Controls
import Quillon.Core

AlertFrame {
    id: box
    property var dialog
    property var model
    minWidth: 280
    maxWidth: 280
    Item {
        width: parent.width; height: 32
        PlainText { text: box.model.texts.title; font.pixelSize: 21; anchors.verticalCenter: parent.verticalCenter }
        Rectangle {
            objectName: "close"
            anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
            width: 28; height: 28; radius: 4
            color: closeArea.containsMouse ? "#e81123" : "transparent"
            PlainText {
                anchors.centerIn: parent; text: "\u2715"; font.pixelSize: 14
                color: closeArea.containsMouse ? "white" : UiCore.theme.text
            }
            MouseArea { id: closeArea; anchors.fill: parent; hoverEnabled: true; onClicked: box.model.cancel() }
        }
    }
    DialogTextField {
        id: user
        objectName: "username"
        width: parent.width
        title: box.model.texts.username
        errorText: box.model.userNameError
        text: box.model.userName
        Connections { target: user.input; function onTextEdited() { box.model.userName = user.input.text } }
        prefix: AccountIcon { width: 16; height: 16 }
    }
    PasswordField { objectName: "password"; model: box.model.password; width: parent.width }
    ProgressBar { visible: box.model.inProgress; indeterminate: true; width: parent.width }
    Rectangle {
        objectName: "login"
        anchors.horizontalCenter: parent.horizontalCenter
        width: 200; height: 38; radius: 8
        color: UiCore.theme.primaryButton
        opacity: box.model.loginEnabled ? 1 : 0.45
        PlainText { anchors.centerIn: parent; text: box.model.texts.login; font.pixelSize: 16; color: UiCore.theme.primaryButtonText }
        MouseArea { anchors.fill: parent; enabled: box.model.loginEnabled; onClicked: box.model.onLogin() }
    }
    // The providers: "or" and their buttons, or why they could not be fetched.
    Column {
        width: parent.width
        spacing: 0
        visible: !!box.model.providersError || box.model.providers.length > 0
        ProgressBar { visible: box.model.providersLoading && !!box.model.providersError; indeterminate: true; width: parent.width }
        PlainText {
            visible: !!box.model.providersError && !box.model.providersLoading && box.model.providersNetworkError
            text: box.model.texts.networkErrorTip; font.pixelSize: 12
            width: parent.width; horizontalAlignment: Text.AlignHCenter
        }
        Button {
            objectName: "retry"
            visible: !!box.model.providersError
            anchors.horizontalCenter: parent.horizontalCenter
            flat: true; text: box.model.texts.retry; enabled: !box.model.providersLoading
            onClicked: box.model.fetchProviders()
        }
        TextEdit {
            objectName: "providersError"
            visible: !!box.model.providersError && !box.model.providersLoading
            text: box.model.providersError; textFormat: TextEdit.PlainText; readOnly: true; selectByMouse: true
            color: UiCore.theme.error; font.pixelSize: 11
            width: parent.width; wrapMode: TextEdit.Wrap; horizontalAlignment: TextEdit.AlignHCenter
        }
        PlainText {
            visible: !box.model.providersError && box.model.providers.length > 0
            text: box.model.texts.or; font.pixelSize: 16
            topPadding: 8; bottomPadding: 8
            anchors.horizontalCenter: parent.horizontalCenter
        }
        Flickable {
            visible: !box.model.providersError
            anchors.horizontalCenter: parent.horizontalCenter
            width: 200; height: Math.min(providerColumn.implicitHeight, 320)
            contentHeight: providerColumn.implicitHeight
            clip: true
            Column {
                id: providerColumn
                width: 200
                Repeater {
                    model: box.model.providers
                    delegate: Column {
                        id: entry
                        required property var modelData
                        required property int index
                        width: 200
                        Rectangle {
                            visible: entry.index > 0
                            x: 5; width: 190; height: 1; color: UiCore.theme.dialogBorder
                        }
                        OidcProviderButton { provider: entry.modelData }
                    }
                }
            }
        }
    }
}
