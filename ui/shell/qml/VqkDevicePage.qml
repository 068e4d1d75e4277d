// The shell's device page: the controlled banner, the card with its hero (controlled,
// signed in or signed out) and action bar, then the home page's notices.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Flickable {
    id: page
    objectName: "vqkDevicePage"
    required property var model
    property Component notices: null
    contentHeight: column.implicitHeight + 48
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    component HeroField: Item {
        id: field
        property string label
        property string value
        signal copy()
        implicitWidth: Math.max(labelText.implicitWidth, valueText.implicitWidth)
        implicitHeight: labelText.implicitHeight + valueText.implicitHeight + 6
        PlainText {
            id: labelText
            anchors.horizontalCenter: parent.horizontalCenter
            text: field.label
            color: Qt.rgba(1, 1, 1, 0.7)
            font.pixelSize: 13
            wrapMode: Text.NoWrap
        }
        PlainText {
            id: valueText
            objectName: field.objectName + "Value"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: labelText.bottom; anchors.topMargin: 6
            text: field.value
            color: "white"
            font.pixelSize: 32; font.weight: Font.DemiBold; font.letterSpacing: 1.5
            wrapMode: Text.NoWrap
        }
        MouseArea { id: mouse; anchors.fill: parent; hoverEnabled: true; cursorShape: Qt.PointingHandCursor; onClicked: field.copy() }
        ToolTip.text: UiCore.lt("点击复制", "Click to copy")
        ToolTip.visible: mouse.containsMouse
        ToolTip.delay: 500
    }

    Column {
        id: column
        x: 24; y: 24
        width: page.width - 48
        spacing: 0

        Rectangle {
            objectName: "controlledBanner"
            visible: page.model.bannerVisible
            width: parent.width; height: visible ? 52 : 0
            radius: 12
            color: UiCore.theme.dark ? "#1F2E7CF6" : "#EEF4FF"
            border.color: UiCore.theme.dark ? "#4D2E7CF6" : "#CFE0FF"
            Row {
                x: 16; spacing: 10
                anchors.verticalCenter: parent.verticalCenter
                PlainText { text: "\u25AD"; color: "#2468F2"; font.pixelSize: 16; wrapMode: Text.NoWrap }
                PlainText { text: UiCore.lt("被控中", "Being controlled"); color: "#2468F2"; font.weight: Font.DemiBold; font.pixelSize: 14; wrapMode: Text.NoWrap }
                Rectangle { width: 1; height: 14; color: "#802468F2"; anchors.verticalCenter: parent.verticalCenter }
                PlainText { objectName: "bannerText"; text: page.model.bannerText; font.pixelSize: 13; wrapMode: Text.NoWrap }
            }
            Rectangle {
                objectName: "disconnectAll"
                anchors.right: parent.right; anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                width: disconnectLabel.implicitWidth + 24; height: 30; radius: 8
                color: disconnectMouse.containsMouse ? "#F2F3F5" : "white"
                border.color: "#DDE0E5"
                PlainText { id: disconnectLabel; anchors.centerIn: parent; text: UiCore.lt("断开所有远控", "Disconnect all"); color: "#1D2129"; font.pixelSize: 13; wrapMode: Text.NoWrap }
                MouseArea { id: disconnectMouse; anchors.fill: parent; hoverEnabled: true; onClicked: page.model.disconnectAll() }
            }
        }
        Item { width: 1; height: page.model.bannerVisible ? 16 : 0 }

        ShellCard {
            objectName: "deviceCard"
            width: parent.width
            height: hero.height + actions.height
            VqkHero {
                id: hero
                width: parent.width
                Column {
                    objectName: "controlledHero"
                    visible: page.model.hero === "controlled"
                    anchors.centerIn: parent
                    spacing: 12
                    VqkConnectedGlyph { anchors.horizontalCenter: parent.horizontalCenter }
                    PlainText { anchors.horizontalCenter: parent.horizontalCenter; text: UiCore.lt("已建立远程连接", "Remote connection established"); color: "white"; font.pixelSize: 16; wrapMode: Text.NoWrap }
                    PlainText { objectName: "elapsed"; visible: text !== ""; anchors.horizontalCenter: parent.horizontalCenter; text: page.model.elapsedText; color: Qt.rgba(1, 1, 1, 0.8); wrapMode: Text.NoWrap }
                    ShellPrimaryButton { objectName: "showControlWindow"; anchors.horizontalCenter: parent.horizontalCenter; text: UiCore.lt("显示远控窗口", "Show control window"); onClicked: page.model.showControlWindow() }
                }
                Row {
                    objectName: "idleHero"
                    visible: page.model.hero === "idle"
                    anchors.centerIn: parent
                    spacing: 40
                    HeroField { objectName: "heroId"; label: UiCore.lt("本机 ID", "Your ID"); value: page.model.idShown; onCopy: page.model.copyHeroId() }
                    Rectangle { width: 1; height: 56; color: Qt.rgba(1, 1, 1, 0.5); anchors.verticalCenter: parent.verticalCenter }
                    HeroField { objectName: "heroPassword"; label: UiCore.lt("一次性密码", "One-time password"); value: page.model.passwordShown; onCopy: page.model.copyHeroPassword() }
                }
                Column {
                    objectName: "signInHero"
                    visible: page.model.hero === "signIn"
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 48, 520)
                    spacing: 10
                    PlainText { anchors.horizontalCenter: parent.horizontalCenter; text: "\u263A"; color: "white"; font.pixelSize: 44; wrapMode: Text.NoWrap }
                    PlainText { anchors.horizontalCenter: parent.horizontalCenter; text: UiCore.lt("请先登录", "Please sign in"); color: "white"; font.pixelSize: 32; font.weight: Font.DemiBold; wrapMode: Text.NoWrap }
                    PlainText {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: UiCore.lt("登录后显示本机 ID 与密码，其他设备才能连接本机", "Sign in to show this device's ID and password so others can connect")
                        color: Qt.rgba(1, 1, 1, 0.7)
                    }
                    Rectangle {
                        objectName: "signInPill"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: signInLabel.implicitWidth + 48; height: 36; radius: 18
                        color: "white"
                        opacity: signInMouse.containsMouse ? 0.95 : 0.85
                        PlainText { id: signInLabel; anchors.centerIn: parent; text: UiCore.lt("登录", "Sign in"); color: "#2E7CF6"; font.pixelSize: 15; font.weight: Font.DemiBold; wrapMode: Text.NoWrap }
                        MouseArea { id: signInMouse; anchors.fill: parent; hoverEnabled: true; onClicked: page.model.signIn() }
                    }
                }
            }
            VqkActionBar {
                id: actions
                anchors.top: hero.bottom
                width: parent.width
                actions: page.model.actions
                onActivated: (key) => page.model.runAction(key)
            }
        }

        Item { width: 1; height: 16 }
        // The home page's notices (update, install and permission cards).
        Loader {
            objectName: "notices"
            width: parent.width
            sourceComponent: page.notices
        }
    }
}
