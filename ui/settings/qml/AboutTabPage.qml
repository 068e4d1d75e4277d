// The About tab: this interface's version, the core's build date, key fingerprint and the
// device ID, asked afresh each time the tab is shown and empty until they are in. The
// product look keeps the ID to a signed-in user and shows the shell's update row below.
import QtQuick
import Quillon.Core

SettingsTabPage {
    id: tab
    readonly property var about: tabState
    onVisibleChanged: if (visible && about) about.refresh()

    component Selectable: TextEdit {
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        color: UiCore.theme.text
        font.pixelSize: 13
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: (tab.about && tab.about.product ? product.height : classic.height) + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        visible: !!tab.about && tab.about.loaded

        Column {
            id: product
            objectName: "aboutProduct"
            visible: !!tab.about && tab.about.product
            width: Math.min(flick.width, 1008)
            spacing: 0
            Item { width: 1; height: 28 }
            AppIcon { size: 64; anchors.horizontalCenter: parent.horizontalCenter }
            Item { width: 1; height: 10 }
            PlainText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Quillon"
                font.pixelSize: 22
                font.weight: Font.DemiBold
                color: UiCore.theme.text
            }
            PlainText {
                objectName: "aboutVersion"
                anchors.horizontalCenter: parent.horizontalCenter
                topPadding: 4
                text: UiCore.tr("Version") + " " + (tab.about ? tab.about.version : "")
                font.pixelSize: 13
                color: UiCore.theme.subText
            }
            VqkGroup {
                width: parent.width
                caption: UiCore.lt("信息", "Info")
                VqkRow {
                    leading: PlainText { text: UiCore.tr("Build Date"); font.pixelSize: 13; color: UiCore.theme.text }
                    trailing: Selectable { objectName: "buildDate"; text: tab.about ? tab.about.buildDate : ""; wrapMode: TextEdit.NoWrap }
                }
                VqkRowMarker {
                    width: parent.width
                    height: fp.height + 20
                    Column {
                        id: fp
                        x: 16; y: 10
                        width: parent.width - 32
                        spacing: 4
                        PlainText { text: UiCore.tr("Fingerprint"); font.pixelSize: 13; color: UiCore.theme.text }
                        Selectable {
                            objectName: "fingerprint"
                            width: parent.width
                            text: tab.about ? tab.about.fingerprint : ""
                            font.family: "Menlo"
                            font.pixelSize: 12
                            color: UiCore.theme.subText
                        }
                    }
                }
                VqkRow {
                    leading: PlainText { text: UiCore.tr("ID"); font.pixelSize: 13; color: UiCore.theme.text }
                    trailing: Selectable {
                        objectName: "myId"
                        wrapMode: TextEdit.NoWrap
                        text: tab.about && tab.about.signedIn ? tab.about.myId : UiCore.lt("登录后显示", "Shown after sign-in")
                        color: tab.about && tab.about.signedIn ? UiCore.theme.text : UiCore.theme.subText
                    }
                }
            }
            // The shell's update row.
            Loader {
                width: parent.width
                active: !!tab.slot
                sourceComponent: VqkGroup {
                    caption: UiCore.lt("更新", "Updates")
                    Loader { width: parent ? parent.width : 0; sourceComponent: tab.slot }
                }
            }
        }

        Column {
            id: classic
            objectName: "aboutClassic"
            visible: !!tab.about && !tab.about.product
            x: 15; y: 16
            width: Math.min(flick.width - 30, 540)
            spacing: 6
            PlainText {
                text: UiCore.lt("关于 Quillon", "About Quillon")
                font.pixelSize: 15
                font.bold: true
                color: UiCore.theme.text
                bottomPadding: 6
            }
            Repeater {
                model: tab.about ? [["Version", tab.about.version], ["Build Date", tab.about.buildDate],
                                    ["Fingerprint", tab.about.fingerprint], ["ID", tab.about.myId]] : []
                Selectable {
                    required property var modelData
                    objectName: "about_" + modelData[0]
                    width: classic.width
                    text: UiCore.tr(modelData[0]) + ": " + modelData[1]
                }
            }
            Item { width: 1; height: 10 }
            Rectangle {
                objectName: "aboutBanner"
                width: parent.width
                height: 48
                color: "#0071FF"
                PlainText {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 16
                    text: "Quillon " + (tab.about ? tab.about.version : "")
                    color: "white"
                    font.bold: true
                    font.pixelSize: 16
                }
            }
        }
    }
}
