// The transfers column (JobQueueModel): a pane card with the queue's header, then the
// tray and "No transfers in progress" while empty, else one row per job: its badge, the
// name cut at its start, the status, and while a transfer runs its bar and progress line;
// Resume while paused and Delete always. Names and statuses are drawn as plain text.
import QtQuick
import QtQuick.Controls
import Quillon.Core

VqkPaneCard {
    id: card
    property QtObject queue

    Column {
        anchors.fill: parent
        VqkPaneHeader {
            width: parent.width
            title: card.queue ? card.queue.title : ""
            VqkSettingsIcon { icon: "ft-transfers"; size: 22 }
        }
        VqkHairline { width: parent.width }
        Item {
            width: parent.width
            height: parent.height - y
            Column {
                objectName: "emptyQueue"
                visible: !card.queue || card.queue.count === 0
                anchors.centerIn: parent
                spacing: 8
                VqkIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "ft-tray"; size: 36; tint: Vqk.ftDisabled }
                PlainText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: card.queue ? card.queue.emptyText : ""
                    wrapMode: Text.NoWrap
                    color: VqkStyle.secondary
                }
            }
            ListView {
                id: jobs
                objectName: "jobList"
                visible: card.queue && card.queue.count > 0
                anchors.fill: parent
                clip: true
                model: card.queue
                boundsBehavior: Flickable.StopAtBounds
                delegate: Item {
                    id: job
                    objectName: "job:" + index
                    required property var model
                    required property int index
                    width: jobs.width
                    height: body.height + 20
                    VqkJobBadge {
                        x: 12
                        y: 10
                        icon: job.model.badge
                        tint: job.model.badgeColor
                    }
                    Column {
                        id: body
                        x: 46
                        y: 10
                        width: job.width - x - actions.width - 16
                        spacing: 3
                        PlainText {
                            objectName: "jobName"
                            width: parent.width
                            text: job.model.name
                            wrapMode: Text.NoWrap
                            maximumLineCount: 1
                            elide: Text.ElideLeft
                            font.weight: Font.Medium
                            color: VqkStyle.label
                            HoverHandler { id: nameHover }
                            ToolTip.text: job.model.name
                            ToolTip.delay: 500
                            ToolTip.visible: nameHover.hovered
                        }
                        PlainText {
                            objectName: "jobStatus"
                            width: parent.width
                            text: job.model.status
                            wrapMode: Text.NoWrap
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: VqkStyle.secondary
                            HoverHandler { id: statusHover }
                            ToolTip.text: job.model.status
                            ToolTip.delay: 500
                            ToolTip.visible: statusHover.hovered
                        }
                        VqkThinProgress {
                            objectName: "jobBar"
                            visible: job.model.active
                            width: parent.width
                            fraction: job.model.progress
                        }
                        PlainText {
                            objectName: "jobSpeed"
                            visible: job.model.active
                            text: job.model.speedLine
                            wrapMode: Text.NoWrap
                            font.pixelSize: 11
                            color: VqkStyle.secondary
                        }
                    }
                    Row {
                        id: actions
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        y: 10
                        VqkToolButton {
                            objectName: "jobResume"
                            visible: job.model.paused
                            icon: "ft-resume"
                            iconColor: VqkStyle.accent
                            hasAction: true
                            toolTip: card.queue.resumeTip
                            onTapped: card.queue.resume(job.index)
                        }
                        VqkToolButton {
                            objectName: "jobDelete"
                            icon: "ft-clear"
                            iconColor: VqkStyle.secondary
                            hasAction: true
                            toolTip: card.queue.deleteTip
                            onTapped: card.queue.remove(job.index)
                        }
                    }
                    VqkHairline { anchors.bottom: parent.bottom; width: parent.width; indent: 46 }
                }
            }
        }
    }
}
