// One single sign-on provider: its button (200 × 36, its colour, its icon, "Continue with
// …") and, under it, its state with the URL box, or its failure.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Column {
    id: view
    required property var provider
    width: 200
    spacing: 4
    Rectangle {
        objectName: "provider-" + view.provider.name
        width: 200; height: 36; radius: 4
        color: view.provider.background
        opacity: view.provider.enabled ? 1 : 0.45
        Row {
            anchors.verticalCenter: parent.verticalCenter
            x: 5
            Item {
                width: 30; height: 20
                Image { source: view.provider.icon; width: 20; height: 20; sourceSize.width: 20; sourceSize.height: 20 }
            }
            PlainText {
                text: view.provider.label
                width: 160; elide: Text.ElideRight; maximumLineCount: 1; wrapMode: Text.NoWrap
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        MouseArea { anchors.fill: parent; enabled: view.provider.enabled; onClicked: view.provider.press() }
    }
    Column {
        objectName: "status"
        visible: view.provider.statusShown
        width: parent.width
        spacing: 4
        TextEdit {
            objectName: "state"
            visible: view.provider.stateMessage.length > 0
            text: view.provider.stateMessage; textFormat: TextEdit.PlainText; readOnly: true; selectByMouse: true
            font.pixelSize: 12; color: UiCore.theme.text
            width: parent.width; wrapMode: TextEdit.Wrap; horizontalAlignment: TextEdit.AlignHCenter
        }
        Column {
            objectName: "urlBox"
            visible: view.provider.stateMessage.length > 0 && view.provider.url.length > 0
            width: parent.width
            spacing: 4
            PlainText {
                text: view.provider.urlHint; font.pixelSize: 12
                width: parent.width; horizontalAlignment: Text.AlignHCenter
            }
            Rectangle {
                width: parent.width
                height: Math.max(28, urlText.implicitHeight + 8)
                radius: 4; color: "transparent"
                border.color: UiCore.theme.dialogBorder; border.width: 1
                TextEdit {
                    id: urlText
                    objectName: "url"
                    x: 6; y: 4; width: parent.width - 12
                    text: view.provider.url; textFormat: TextEdit.PlainText; readOnly: true
                    selectByMouse: view.provider.urlExpanded
                    wrapMode: view.provider.urlExpanded ? TextEdit.WrapAnywhere : TextEdit.NoWrap
                    clip: true
                    font.pixelSize: 12; font.underline: !view.provider.urlExpanded
                    color: view.provider.urlExpanded ? UiCore.theme.text : UiCore.theme.accent
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: !view.provider.urlExpanded
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: view.provider.urlClicked()
                    ToolTip.visible: containsMouse
                    ToolTip.text: view.provider.copyTip
                }
            }
        }
        Row {
            objectName: "failure"
            visible: view.provider.failureMessage.length > 0
            spacing: 6
            PlainText { text: "\u26A0"; color: UiCore.theme.error; font.pixelSize: 13 }
            TextEdit {
                text: view.provider.failureMessage; textFormat: TextEdit.PlainText; readOnly: true; selectByMouse: true
                color: UiCore.theme.error; font.pixelSize: 13
                width: 176; wrapMode: TextEdit.Wrap
            }
        }
    }
}
