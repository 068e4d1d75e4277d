// The automation page: AI clients' access to this device, their pairings, grants, tasks
// and terminals, as the model reads them from the device side.
import QtQuick
import QtQuick.Controls
import Quillon.Core
import Quillon.Automation

Rectangle {
    id: page
    property AutomationSettingsModel model: AutomationSettingsModel {}
    readonly property bool dark: UiCore.theme.dark
    readonly property color secondary: dark ? "#FF9B9DA7" : "#FF737780"
    color: UiCore.theme.background
    // Shown inline (a settings tab without a way to this page), as tall as its content.
    implicitHeight: settings.height + 64

    component Note: PlainText {
        width: parent ? parent.width : implicitWidth
        font.pixelSize: 12
        lineHeight: 1.55
        color: page.secondary
    }
    component Selectable: TextEdit {
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        color: page.secondary
        font.pointSize: 11.5 * 0.75
    }
    component Record: Column {
        id: record
        property string recordTitle
        property string recordStatus
        property string recordId
        property string actionLabel
        signal act()
        width: parent ? parent.width : 0
        spacing: 6
        Item {
            width: parent.width
            height: Math.max(titleText.implicitHeight, statusPill.implicitHeight)
            Text {
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: UiCore.theme.text
                id: titleText
                anchors.left: parent.left
                anchors.right: statusPill.left
                anchors.rightMargin: 8
                text: record.recordTitle
                font.pointSize: 13.5 * 0.75
                font.weight: Font.Medium
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            VqkMcpPill {
                id: statusPill
                anchors.right: parent.right
                label: page.model.statusLabel(record.recordStatus)
                accent: record.recordStatus === "running"
                danger: record.recordStatus === "failed"
            }
        }
        Selectable { width: parent.width; text: record.recordId; font.family: "monospace" }
        VqkMcpAction {
            visible: record.actionLabel.length > 0
            label: record.actionLabel
            onActivated: record.act()
        }
    }

    Flickable {
        id: scroll
        anchors.fill: parent
        contentHeight: settings.height + 64
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: settings
            objectName: "automationSettings"
            x: (scroll.width - width) / 2
            y: 32
            width: Math.min(920, scroll.width - 64)
            spacing: 18

            // Header
            Item {
                width: parent.width
                height: 36 + 8
                Rectangle {
                    id: headTile
                    width: 36
                    height: 36
                    radius: 10
                    color: Qt.rgba(0, 0.478, 1, 0.12)
                    VqkMcpGlyph { anchors.centerIn: parent; name: "mcp"; size: 20; color: "#FF007AFF" }
                }
                Column {
                    anchors.left: headTile.right
                    anchors.leftMargin: 12
                    anchors.verticalCenter: headTile.verticalCenter
                    PlainText {
                        text: "MCP"
                        font.pixelSize: 24
                        font.weight: Font.Bold
                        font.letterSpacing: -0.7
                    }
                    Note {
                        width: implicitWidth
                        text: UiCore.lt("让 AI 助手安全地协作你的设备", "Connect your AI assistant to your devices")
                    }
                }
                VqkMcpPill {
                    objectName: "statusPill"
                    anchors.right: parent.right
                    anchors.verticalCenter: headTile.verticalCenter
                    accent: page.model.automationEnabled
                    label: page.model.automationEnabled ? UiCore.lt("已启用", "Enabled") : UiCore.lt("未启用", "Not enabled")
                }
            }

            VqkMcpSection {
                objectName: "errorSection"
                visible: page.model.error.length > 0
                width: parent.width
                icon: "warning"
                title: UiCore.lt("暂时无法完成操作", "Could not complete the action")
                Selectable {
                    objectName: "errorText"
                    width: parent.width
                    text: page.model.error
                    color: "#FFD94B4B"
                    font.pointSize: 12 * 0.75
                }
                VqkMcpAction {
                    objectName: "retry"
                    label: UiCore.lt("重试", "Retry")
                    onActivated: page.model.refresh()
                }
            }

            VqkMcpSection {
                width: parent.width
                icon: "shield"
                title: UiCore.lt("允许 AI 连接本机", "Allow AI access to this device")
                subtitle: UiCore.lt("新的连接需要你批准，权限随时可以撤销。", "Approve each new connection and revoke access at any time.")
                trailing: [
                    VqkSpinner {
                        objectName: "loadingSpinner"
                        visible: !page.model.loaded
                        size: 20
                    },
                    Switch {
                        id: enableSwitch
                        objectName: "enableSwitch"
                        visible: page.model.loaded
                        enabled: page.model.hasState
                        checked: page.model.automationEnabled
                        // The switch shows the device's answer, not the click.
                        onToggled: {
                            page.model.setAutomationEnabled(checked)
                            checked = Qt.binding(() => page.model.automationEnabled)
                        }
                    }
                ]
                Flow {
                    width: parent.width
                    spacing: 8
                    VqkMcpPill { label: page.model.pendingCount + " " + UiCore.lt("待批准", "pending") }
                    VqkMcpPill { label: page.model.grantCount + " " + UiCore.lt("已授权", "authorized") }
                    VqkMcpPill { label: page.model.runningCount + " " + UiCore.lt("运行中", "running") }
                }
                Note {
                    text: UiCore.lt("关闭后会停止键鼠和交互终端。已提交的命令会继续运行，可在任务中取消。",
                                    "Turning this off stops input control and terminals. Submitted commands continue; cancel them in Tasks.")
                }
            }

            VqkMcpSection {
                width: parent.width
                icon: "link"
                title: UiCore.lt("连接 AI 客户端", "Connect an AI client")
                subtitle: UiCore.lt("为每个 AI 客户端设置独立名称，然后复制配置。", "Give each AI client its own profile, then copy its configuration.")
                VqkMcpField {
                    width: parent.width
                    label: UiCore.lt("客户端名称", "Client profile")
                    hint: "default"
                    value: page.model.profile
                    onEdited: (t) => page.model.profile = t
                }
                Flow {
                    width: parent.width
                    spacing: 10
                    VqkMcpAction {
                        objectName: "copyConfig"
                        primary: true
                        icon: "copy"
                        label: UiCore.lt("复制 MCP 配置", "Copy MCP configuration")
                        onActivated: page.model.copyConfig()
                    }
                    VqkMcpAction {
                        objectName: "checkSetup"
                        icon: "check-shield"
                        enabled: !page.model.testing
                        label: page.model.testing ? UiCore.lt("检查中…", "Checking…") : UiCore.lt("接入自检", "Check setup")
                        onActivated: page.model.selfTest()
                    }
                }
            }

            VqkMcpSection {
                width: parent.width
                icon: "folder"
                title: UiCore.lt("本机文件目录", "Local file directories")
                subtitle: UiCore.lt("AI 只能在你选择的本机目录中上传或下载文件。", "Choose which local directories AI can use for file transfers.")
                VqkMcpField {
                    width: parent.width
                    lines: 4
                    label: UiCore.lt("允许访问的目录 · 每行一个", "Allowed directories · one per line")
                    value: page.model.clientRoots
                    onEdited: (t) => page.model.clientRoots = t
                }
                VqkMcpAction {
                    objectName: "saveDirectories"
                    label: UiCore.lt("保存目录", "Save directories")
                    onActivated: page.model.saveDirectories()
                }
            }

            VqkMcpSection {
                width: parent.width
                icon: "access"
                title: UiCore.lt("连接授权", "Connection access")
                subtitle: UiCore.lt("文件、命令、截屏和键鼠由你分别决定。", "Choose file, command, screenshot and input permissions separately.")
                PlainText {
                    visible: page.model.pendingCount > 0
                    text: UiCore.lt("待批准", "Awaiting approval")
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                VqkMcpField {
                    visible: page.model.pendingCount > 0
                    width: parent.width
                    lines: 3
                    label: UiCore.lt("目标端允许访问的目录 · 每行一个", "Allowed target directories · one per line")
                    value: page.model.targetRoots
                    onEdited: (t) => page.model.targetRoots = t
                }
                VqkMcpAction {
                    objectName: "durationChoice"
                    visible: page.model.pendingCount > 0
                    icon: "chevron-down"
                    label: page.model.durationHours + " " + UiCore.lt("小时", "hours")
                    onActivated: page.model.openChoice("duration")
                }
                Repeater {
                    model: page.model.pairings
                    delegate: Rectangle {
                        id: card
                        required property string id
                        required property string name
                        required property string account
                        required property string controller
                        required property var scopes
                        readonly property bool waiting: page.model.busyPairings.indexOf(id) >= 0
                        objectName: "pairing-" + id
                        width: parent ? parent.width : 0
                        height: cardColumn.implicitHeight + 32
                        radius: 16
                        color: Qt.rgba(0, 0.478, 1, 0.045)
                        border.width: 0.5
                        border.color: Qt.rgba(0, 0.478, 1, 0.18)
                        opacity: waiting ? 0.6 : 1
                        Column {
                            id: cardColumn
                            x: 16
                            y: 16
                            width: parent.width - 32
                            spacing: 8
                            PlainText { width: parent.width; text: card.name; font.pixelSize: 14; font.weight: Font.DemiBold }
                            Note { text: card.account + " · " + card.controller }
                            Row {
                                spacing: 4
                                Text {
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    text: UiCore.lt("配对码", "Pairing code") + ":"
                                    font.pointSize: 11.5 * 0.75
                                    color: page.secondary
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                // Large and monospace, to compare with the code the AI client shows.
                                Selectable {
                                    objectName: "pairingCode"
                                    text: card.id
                                    font.pointSize: 15 * 0.75
                                    font.family: "monospace"
                                    color: UiCore.theme.text
                                    wrapMode: TextEdit.NoWrap
                                }
                            }
                            Flow {
                                width: parent.width
                                spacing: 8
                                Repeater {
                                    model: card.scopes
                                    delegate: Rectangle {
                                        id: chip
                                        required property string modelData
                                        readonly property bool selected: (page.model.selectedScopes[card.id] || []).indexOf(modelData) >= 0
                                        objectName: "scope-" + modelData
                                        width: chipRow.implicitWidth + 20
                                        height: 30
                                        radius: 8
                                        color: selected ? Qt.rgba(0, 0.478, 1, 0.12) : "transparent"
                                        border.width: 1
                                        border.color: selected ? "#FF007AFF" : (page.dark ? "#FF3C3E44" : "#FFE5E7EB")
                                        Row {
                                            id: chipRow
                                            anchors.centerIn: parent
                                            spacing: 5
                                            VqkMcpGlyph {
                                                visible: chip.selected
                                                name: "check"
                                                size: 14
                                                color: "#FF007AFF"
                                                anchors.verticalCenter: parent.verticalCenter
                                            }
                                            Text {
                                                textFormat: Text.PlainText
                                                text: page.model.scopeLabel(chip.modelData)
                                                font.pointSize: 12.5 * 0.75
                                                wrapMode: Text.NoWrap
                                                color: chip.selected ? "#FF007AFF" : UiCore.theme.text
                                                anchors.verticalCenter: parent.verticalCenter
                                            }
                                        }
                                        MouseArea {
                                            anchors.fill: parent
                                            enabled: !card.waiting
                                            onClicked: page.model.toggleScope(card.id, chip.modelData)
                                        }
                                    }
                                }
                            }
                            Flow {
                                width: parent.width
                                spacing: 10
                                VqkMcpAction {
                                    objectName: "approve"
                                    primary: true
                                    // Re-read on every change of the selection or the busy cards.
                                    enabled: page.model.selectedScopes && page.model.busyPairings && page.model.canApprove(card.id)
                                    label: UiCore.lt("批准", "Approve") + " " + page.model.durationHours + " " + UiCore.lt("小时", "hours")
                                    onActivated: page.model.approve(card.id)
                                }
                                VqkMcpAction {
                                    objectName: "decline"
                                    enabled: !card.waiting && card.id.length > 0
                                    label: UiCore.lt("拒绝", "Decline")
                                    onActivated: page.model.reject(card.id)
                                }
                            }
                        }
                    }
                }
                Row {
                    visible: page.model.pendingCount === 0 && page.model.grantCount === 0
                    width: parent.width
                    spacing: 10
                    VqkMcpGlyph { name: "check-shield"; size: 24; color: page.secondary }
                    Note {
                        width: parent.width - 34
                        text: UiCore.lt("还没有授权的连接。AI 发起首次配对后，会显示在这里。", "No authorized connections. New pairing requests will appear here.")
                    }
                }
                Repeater {
                    model: page.model.grants
                    delegate: Column {
                        id: grant
                        required property string id
                        required property string name
                        required property string controller
                        required property var scopes
                        objectName: "grant-" + id
                        width: parent ? parent.width : 0
                        spacing: 6
                        Item {
                            width: parent.width
                            height: Math.max(grantName.implicitHeight, revoke.height)
                            PlainText {
                                id: grantName
                                anchors.left: parent.left
                                anchors.right: revoke.left
                                anchors.verticalCenter: parent.verticalCenter
                                text: grant.name
                                font.pixelSize: 14
                                font.weight: Font.Medium
                            }
                            VqkMcpAction {
                                id: revoke
                                objectName: "revoke"
                                anchors.right: parent.right
                                danger: true
                                enabled: grant.id.length > 0
                                label: UiCore.lt("撤销", "Revoke")
                                onActivated: page.model.revoke(grant.id)
                            }
                        }
                        PlainText { text: grant.controller; font.pixelSize: 12; color: page.secondary }
                        Flow {
                            width: parent.width
                            spacing: 6
                            Repeater {
                                model: grant.scopes
                                delegate: VqkMcpPill { required property string modelData; label: page.model.scopeLabel(modelData) }
                            }
                        }
                    }
                }
                Note {
                    text: UiCore.lt("命令与终端以当前用户身份执行；文件目录授权不会限制命令能访问的内容。",
                                    "Commands and terminals run as the current user. File directory grants do not restrict command access.")
                }
            }

            VqkMcpSection {
                width: parent.width
                icon: "jobs"
                title: UiCore.lt("本机任务", "Tasks on this device")
                subtitle: UiCore.lt("命令与传输各有独立记录，关闭 AI 客户端后仍可继续。", "Commands and transfers have separate records and can continue after the AI client closes.")
                Note {
                    visible: page.model.jobCount === 0
                    text: UiCore.lt("暂无任务", "No tasks yet")
                }
                Repeater {
                    model: page.model.jobs
                    delegate: Record {
                        required property string id
                        required property string status
                        required property string title
                        required property string action
                        objectName: "job-" + id
                        recordTitle: title
                        recordStatus: status
                        recordId: id
                        actionLabel: action
                        onAct: page.model.jobAction(id)
                    }
                }
                VqkMcpAction {
                    objectName: "moreJobs"
                    visible: page.model.moreJobs
                    label: UiCore.lt("显示更多任务", "Show more tasks")
                    onActivated: page.model.showMoreJobs()
                }
                Rectangle {
                    visible: page.model.terminals.count > 0
                    width: parent.width
                    height: 0.5
                    color: page.dark ? "#FF3C3E44" : "#FFE5E7EB"
                }
                PlainText {
                    visible: page.model.terminals.count > 0
                    text: UiCore.lt("交互终端", "Interactive terminals")
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                Repeater {
                    model: page.model.terminals
                    delegate: Record {
                        required property string id
                        required property string shell
                        required property string status
                        required property bool closable
                        objectName: "terminal-" + id
                        recordTitle: shell
                        recordStatus: status
                        recordId: id
                        actionLabel: closable ? UiCore.lt("关闭终端", "Close terminal") : ""
                        onAct: page.model.closeTerminal(id)
                    }
                }
            }

            VqkMcpSection {
                width: parent.width
                icon: "clock"
                title: UiCore.lt("记录保留", "Record retention")
                trailing: VqkMcpAction {
                    objectName: "retentionChoice"
                    icon: "chevron-down"
                    label: {
                        const options = page.model.retentionOptions
                        for (let i = 0; i < options.length; ++i)
                            if (options[i].current) return options[i].label
                        return String(page.model.retentionDays)
                    }
                    onActivated: page.model.openChoice("retention")
                }
                Note {
                    text: UiCore.lt("过期记录和日志会在任务全部结束后的访问中清理。清除后请勿复用原请求键。",
                                    "Expired records and logs are cleaned on access after all tasks finish. Do not reuse removed request keys.")
                }
            }
        }
    }
}
