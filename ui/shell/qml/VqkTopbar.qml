// The bar over the shell's pages: the online pill, the device's name and its more menu,
// the message bell, the account (or Log in) and the settings button. The bar drags the
// window.
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Quillon.Core

Rectangle {
    id: bar
    objectName: "vqkTopbar"
    required property var shell
    required property var model
    readonly property bool dark: UiCore.theme.dark
    readonly property color subText: UiCore.theme.subText
    height: 56
    color: dark ? "#232326" : "#FFFFFF"

    component IconButton: Item {
        id: button
        property string glyph
        property string tip
        signal tapped()
        width: 28; height: 28
        PlainText {
            anchors.centerIn: parent
            text: button.glyph
            font.pixelSize: 20
            wrapMode: Text.NoWrap
            color: mouse.containsMouse ? "#2E7CF6" : bar.subText
        }
        MouseArea { id: mouse; anchors.fill: parent; hoverEnabled: true; onClicked: button.tapped() }
        ToolTip.text: button.tip
        ToolTip.visible: mouse.containsMouse && button.tip !== ""
        ToolTip.delay: 500
    }

    component Monogram: Rectangle {
        property string letter
        property real diameter: 22
        width: diameter; height: diameter; radius: diameter / 2
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "#5AC8FA" }
            GradientStop { position: 1; color: "#007AFF" }
        }
        PlainText {
            anchors.centerIn: parent
            text: parent.letter
            color: "white"
            font.bold: true
            font.pixelSize: Math.round(parent.diameter * 0.48)
            wrapMode: Text.NoWrap
        }
    }

    DragHandler { target: null; onActiveChanged: if (active && bar.Window.window) bar.Window.window.startSystemMove() }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width; height: 1 / Screen.devicePixelRatio
        color: bar.dark ? "#33FFFFFF" : "#1F000000"
    }

    // The online pill.
    Rectangle {
        id: pill
        objectName: "onlinePill"
        x: 32
        anchors.verticalCenter: parent.verticalCenter
        readonly property bool online: bar.shell.online
        // Read again when the brightness changes.
        readonly property var colours: { bar.dark; return UiCore.theme.onlinePill(online) }
        readonly property color dotColor: colours.dot
        width: pillRow.implicitWidth + 20; height: 24; radius: 12
        color: colours.fill
        Behavior on color { ColorAnimation { duration: 300 } }
        Row {
            id: pillRow
            anchors.centerIn: parent
            spacing: 6
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 7; height: 7; radius: 3.5
                color: pill.dotColor
                Behavior on color { ColorAnimation { duration: 300 } }
            }
            PlainText {
                objectName: "onlineLabel"
                text: pill.online ? UiCore.lt("在线", "Online") : UiCore.lt("离线", "Offline")
                color: pill.colours.label
                font.pixelSize: 12
                font.weight: Font.DemiBold
                wrapMode: Text.NoWrap
            }
        }
    }

    Row {
        id: titleRow
        anchors.left: pill.right; anchors.leftMargin: 12
        anchors.right: tail.left; anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        PlainText {
            id: title
            objectName: "topbarTitle"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, titleRow.width - more.width - 4)
            text: bar.shell.deviceName
            font.pixelSize: 17
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            wrapMode: Text.NoWrap
            maximumLineCount: 1
        }
        IconButton {
            id: more
            objectName: "moreButton"
            anchors.verticalCenter: parent.verticalCenter
            glyph: "\u22EE"
            onTapped: moreMenu.popup(more, 0, more.height + 4)
        }
    }

    VqkMenu {
        id: moreMenu
        objectName: "moreMenu"
        width: Math.max(168, implicitWidth)
        onChosen: (value) => bar.model.chooseMore(value)
        Repeater {
            model: bar.model.moreEntries
            delegate: VqkMenuItem {
                required property var modelData
                text: modelData.divider ? "" : modelData.label
                value: modelData.value
                height: modelData.divider ? 9 : 32
                enabled: !modelData.divider
            }
        }
    }

    Row {
        id: tail
        anchors.right: parent.right; anchors.rightMargin: 22
        anchors.verticalCenter: parent.verticalCenter
        spacing: 18
        VqkMessageBell { }
        Item {
            objectName: "accountSlot"
            visible: bar.model.accountsEnabled
            width: bar.model.signedIn ? chip.width : signIn.width
            height: 28
            Rectangle {
                id: chip
                objectName: "accountChip"
                visible: bar.model.signedIn
                width: chipRow.implicitWidth + 12; height: 28; radius: 14
                color: chipMouse.containsMouse ? Qt.rgba(0.18, 0.49, 0.96, 0.12)
                                               : Qt.rgba(bar.subText.r, bar.subText.g, bar.subText.b, 0.10)
                Behavior on color { ColorAnimation { duration: 160 } }
                Row {
                    id: chipRow
                    x: 3; spacing: 6
                    anchors.verticalCenter: parent.verticalCenter
                    Monogram { letter: bar.model.monogram; anchors.verticalCenter: parent.verticalCenter }
                    PlainText {
                        objectName: "chipName"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, 120)
                        text: bar.model.userName
                        font.pixelSize: 13; font.weight: Font.DemiBold
                        elide: Text.ElideRight; wrapMode: Text.NoWrap
                    }
                }
                MouseArea {
                    id: chipMouse
                    anchors.fill: parent; hoverEnabled: true
                    onClicked: accountMenu.popup(chip, 0, chip.height + 6)
                }
                ToolTip.text: bar.model.userName
                ToolTip.visible: chipMouse.containsMouse
                ToolTip.delay: 500
            }
            IconButton {
                id: signIn
                objectName: "signInButton"
                visible: !bar.model.signedIn
                glyph: "\u263A"
                tip: UiCore.lt("登录", "Log in")
                onTapped: bar.model.signIn()
            }
        }
        VqkUpdateDot {
            update: bar.shell.update
            width: settingsButton.width; height: settingsButton.height
            IconButton {
                id: settingsButton
                objectName: "settingsButton"
                glyph: "\u2630"
                tip: UiCore.lt("设置", "Settings")
                onTapped: bar.model.openSettings()
            }
        }
    }

    VqkMenu {
        id: accountMenu
        objectName: "accountMenu"
        width: Math.max(200, implicitWidth)
        onChosen: (value) => bar.model.chooseAccount(value)
        MenuItem {
            enabled: false
            height: 60
            background: Item { }
            contentItem: Row {
                spacing: 10
                leftPadding: 12
                Monogram { letter: bar.model.monogram; diameter: 30; anchors.verticalCenter: parent.verticalCenter }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    PlainText { text: bar.model.userName; font.pixelSize: 13; font.weight: Font.DemiBold; wrapMode: Text.NoWrap; elide: Text.ElideRight; width: 140 }
                    PlainText { text: UiCore.lt("已登录 Quillon 账号", "Signed in to Quillon"); font.pixelSize: 11; color: bar.subText; wrapMode: Text.NoWrap }
                }
            }
        }
        MenuSeparator { }
        Repeater {
            model: bar.model.accountEntries
            delegate: VqkMenuItem {
                required property var modelData
                text: modelData.label
                value: modelData.value
                destructive: modelData.destructive
            }
        }
    }
}
