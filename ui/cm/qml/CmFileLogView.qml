// The file log of the selected connection, in both looks: a row per entry with its action
// badge, name, total, speed or status, and a progress bar while it runs; a placeholder
// while the log is empty.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Item {
    id: log
    required property var page
    readonly property var table: page.files ? page.files.currentJobTable : null
    readonly property bool product: page.product
    VqkCmPalette { id: pal }
    // Badges by action (none, send, receive, delete, new folder, rename).
    readonly property var badges: [
        { icon: "ft-doc", colour: pal.gray, text: "" },
        { icon: "cm-up", colour: pal.blue, text: page.actionLabel(1) },
        { icon: "cm-down", colour: pal.green, text: page.actionLabel(2) },
        { icon: "ft-trash", colour: pal.red, text: page.actionLabel(3) },
        { icon: "ft-folder-plus", colour: pal.orange, text: page.actionLabel(4) },
        { icon: "cm-pencil", colour: pal.indigo, text: page.actionLabel(5) }
    ]
    readonly property color textColour: product ? pal.label : UiCore.theme.text
    readonly property color subColour: product ? pal.secondary : "#FF949494"

    Item {
        objectName: "emptyLog"
        visible: !log.table || log.table.length === 0
        anchors.fill: parent
        anchors.margins: log.product ? 10 : 12
        Rectangle {
            visible: !log.product
            anchors.fill: parent
            radius: 15
            color: UiCore.theme.card
        }
        VqkLiquidGlass {
            visible: log.product
            anchors.fill: parent
            radius: 22
        }
        Column {
            anchors.centerIn: parent
            spacing: 10
            VqkIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "cm-transfer"
                size: 40
                tint: log.product ? pal.gray : UiCore.theme.tabbar.selectedTextColor
            }
            PlainText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: log.page.noTransfersText
                color: log.subColour
                wrapMode: Text.NoWrap
            }
        }
    }

    ListView {
        id: list
        objectName: "fileLogList"
        visible: log.table && log.table.length > 0
        anchors.fill: parent
        anchors.margins: log.product ? 10 : 12
        spacing: log.product ? 8 : 5
        clip: true
        model: log.table
        activeFocusOnTab: false
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded; focusPolicy: Qt.NoFocus }
        delegate: Item {
            id: row
            objectName: "fileLogRow"
            // "state" is an Item's own property: the roles are read through the model.
            required property var model
            readonly property int jobState: model.state
            readonly property real speed: model.speed
            readonly property real finishedSize: model.finishedSize
            readonly property real totalSize: model.totalSize
            readonly property int action: model.action
            readonly property string name: model.name
            readonly property string errorText: model.errorText
            readonly property bool running: totalSize > 0 && jobState === 1
            readonly property bool transfer: action === 1 || action === 2
            readonly property real fraction: totalSize > 0 ? Math.max(0, Math.min(1, finishedSize / totalSize)) : 0
            readonly property var badge: log.badges[Math.max(0, Math.min(5, action))]
            width: list.width
            height: body.implicitHeight + 20
            Rectangle {
                visible: !log.product
                anchors.fill: parent
                radius: 15
                color: UiCore.theme.card
            }
            VqkLiquidGlass {
                visible: log.product
                anchors.fill: parent
                radius: 16
                blurSigma: 12
            }
            Row {
                id: body
                x: 10
                y: 10
                width: parent.width - 20
                spacing: 8
                Column {
                    width: log.product ? 48 : 50
                    spacing: 2
                    anchors.verticalCenter: parent.verticalCenter
                    VqkIcon {
                        objectName: "badgeIcon"
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: row.badge.icon
                        size: 26
                        tint: log.product ? row.badge.colour : log.textColour
                        visible: log.product || row.action !== 0
                    }
                    PlainText {
                        objectName: "badgeLabel"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: row.badge.text
                        visible: text.length > 0
                        font.pixelSize: 10
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: log.product ? row.badge.colour : log.textColour
                    }
                }
                Column {
                    width: body.width - body.spacing - (log.product ? 48 : 50)
                    spacing: 3
                    anchors.verticalCenter: parent.verticalCenter
                    PlainText {
                        objectName: "rowName"
                        width: parent.width
                        text: row.name
                        wrapMode: Text.WrapAnywhere
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: log.textColour
                    }
                    PlainText {
                        visible: row.totalSize > 0
                        text: log.page.logTotal(row.totalSize)
                        font.pixelSize: 11
                        color: log.subColour
                    }
                    PlainText {
                        visible: row.running
                        text: log.page.logSpeed(row.speed)
                        font.pixelSize: 11
                        color: log.subColour
                    }
                    PlainText {
                        objectName: "rowStatus"
                        visible: row.transfer && row.jobState !== 1
                        text: log.page.logStatus(row.jobState, row.errorText)
                        font.pixelSize: 11
                        color: log.subColour
                    }
                    Row {
                        visible: row.running
                        spacing: 6
                        width: parent.width
                        Rectangle {
                            width: parent.width - percent.implicitWidth - 6
                            height: 4
                            radius: 2
                            anchors.verticalCenter: parent.verticalCenter
                            color: log.product ? pal.fill : "#33949494"
                            Rectangle {
                                width: parent.width * row.fraction
                                height: parent.height
                                radius: 2
                                color: pal.blue
                            }
                        }
                        PlainText {
                            id: percent
                            text: Math.round(row.fraction * 100) + "%"
                            font.pixelSize: 11
                            color: log.subColour
                        }
                    }
                }
            }
        }
    }
}
