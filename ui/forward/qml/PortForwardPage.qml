// One tab of the port-forward window (PortForwardPage) in the window's look: in tunnel
// mode the add row over the peer's rules, in RDP mode the one "New RDP" action; and
// "Listening ..." while rules exist or in RDP mode. The page decides; this only draws.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Rectangle {
    id: root
    objectName: "portForwardPage"
    property QtObject page
    readonly property var rules: page ? page.rules : []
    color: UiCore.product ? Vqk.ftPage : UiCore.theme.background

    Loader {
        anchors.fill: parent
        active: root.page !== null
        sourceComponent: UiCore.product ? productLook : classicLook
    }

    // A single-line input bound to one of the page's fields; a port field keeps only a port.
    component FieldInput: TextInput {
        id: input
        property string field
        property bool port: false
        property string hint
        text: root.page[field]
        clip: true
        selectByMouse: true
        font.pixelSize: 13
        color: UiCore.product ? VqkStyle.label : UiCore.theme.text
        selectionColor: UiCore.theme.accent
        verticalAlignment: TextInput.AlignVCenter
        onTextEdited: {
            root.page[field] = port ? root.page.filterPort(text) : text
            text = Qt.binding(() => root.page[input.field])
        }
        PlainText {
            anchors.fill: parent
            verticalAlignment: Text.AlignVCenter
            visible: input.text.length === 0
            text: input.hint
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
            font.pixelSize: 13
            color: UiCore.product ? VqkStyle.secondary : UiCore.theme.subText
        }
    }

    // ---- The product look ----

    component PfField: Rectangle {
        id: box
        property alias field: input.field
        property alias port: input.port
        property alias hint: input.hint
        implicitHeight: 30
        radius: 7
        color: root.page.fieldFill(Vqk.dark)
        border.width: input.activeFocus ? 1.5 : 0
        border.color: VqkStyle.accent
        FieldInput {
            id: input
            objectName: "pfField:" + field
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
        }
    }

    component PfSection: Column {
        id: section
        property string title
        property string footer
        default property alias rows: box.data
        spacing: 0
        PlainText {
            objectName: "pfSectionTitle"
            leftPadding: 16
            bottomPadding: 7
            text: section.title
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: VqkStyle.secondary
        }
        Rectangle {
            width: section.width
            height: box.implicitHeight
            radius: 12
            color: VqkStyle.groupBg
            border.width: VqkTheme.hairline
            border.color: VqkStyle.separator
            clip: true
            Column { id: box; width: parent.width }
        }
        PlainText {
            width: section.width
            visible: section.footer.length > 0
            leftPadding: 16
            rightPadding: 16
            topPadding: 7
            text: section.footer
            font.pixelSize: 12
            color: VqkStyle.secondary
        }
    }

    Component {
        id: productLook
        Flickable {
            id: flick
            contentHeight: body.implicitHeight + 48
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { }
            Column {
                id: body
                width: Math.min(760, flick.width - 48)
                x: (flick.width - width) / 2
                y: 24
                spacing: 22
                // The header: title over subtitle, the status pill at the right.
                Item {
                    width: body.width
                    height: Math.max(heading.implicitHeight, pill.height)
                    Column {
                        id: heading
                        width: parent.width - (pill.visible ? pill.width + 12 : 0)
                        spacing: 4
                        PlainText {
                            objectName: "pfTitle"
                            width: parent.width
                            text: root.page.rdp ? UiCore.lt("远程桌面 (RDP)", "Remote Desktop (RDP)")
                                                : UiCore.lt("端口映射", "Port forwarding")
                            font.pixelSize: 22
                            font.weight: Font.Bold
                            color: VqkStyle.label
                        }
                        PlainText {
                            objectName: "pfSubtitle"
                            width: parent.width
                            text: root.page.rdp
                                ? UiCore.lt("经 " + root.page.peer + " 把本机端口转发到远端的 RDP 服务",
                                            "Tunnel a local port to RDP on " + root.page.peer)
                                : UiCore.lt("经 " + root.page.peer + " 把本机端口转发到远端可达的主机",
                                            "Forward local ports to hosts reachable from " + root.page.peer)
                            font.pixelSize: 13
                            color: VqkStyle.secondary
                        }
                    }
                    Rectangle {
                        id: pill
                        objectName: "pfListening"
                        visible: root.page.listening
                        anchors.right: parent.right
                        anchors.top: parent.top
                        width: pillRow.implicitWidth + 20
                        height: 24
                        radius: 12
                        color: Qt.rgba(0.204, 0.780, 0.349, 0.16)
                        Row {
                            id: pillRow
                            anchors.centerIn: parent
                            spacing: 6
                            Rectangle { width: 7; height: 7; radius: 3.5; color: "#34C759"; anchors.verticalCenter: parent.verticalCenter }
                            PlainText {
                                text: UiCore.tr("Listening ...")
                                wrapMode: Text.NoWrap
                                font.pixelSize: 12
                                font.weight: Font.Medium
                                color: "#34C759"
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                    }
                }

                // RDP: one row, "New RDP".
                PfSection {
                    visible: root.page.rdp
                    width: body.width
                    title: "RDP"
                    footer: UiCore.tr("not_close_tcp_tip")
                    Item {
                        width: parent.width
                        height: 52
                        Row {
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 12
                            VqkSettingsIcon { icon: "monitor"; color: "#AF52DE"; anchors.verticalCenter: parent.verticalCenter }
                            PlainText { text: "localhost"; wrapMode: Text.NoWrap; color: VqkStyle.label; anchors.verticalCenter: parent.verticalCenter }
                            VqkIcon { name: "ft-arrow-right"; size: 12; tint: VqkStyle.secondary; anchors.verticalCenter: parent.verticalCenter }
                            PlainText { text: "RDP"; wrapMode: Text.NoWrap; color: VqkStyle.label; anchors.verticalCenter: parent.verticalCenter }
                        }
                        VqkPfPillButton {
                            objectName: "pfNewRdp"
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            text: UiCore.tr("New RDP")
                            onTapped: root.page.newRdp()
                        }
                    }
                }

                // Tunnel: the add row, then the rules or the empty state.
                PfSection {
                    visible: !root.page.rdp
                    width: body.width
                    title: UiCore.lt("新建规则", "New rule")
                    footer: UiCore.lt("远程主机留空即为 localhost", "Leave the remote host empty to use localhost")
                    Item {
                        width: parent.width
                        height: 52
                        Row {
                            id: addRow
                            x: 12
                            width: parent.width - 24
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 8
                            readonly property real fixed: plus.width + arrow.width + colon.width + add.width + 6 * spacing
                            VqkSettingsIcon { id: plus; icon: "plus"; color: "#34C759"; anchors.verticalCenter: parent.verticalCenter }
                            PfField { width: (addRow.width - addRow.fixed) * 0.25; field: "localPort"; port: true; hint: UiCore.tr("Local Port"); anchors.verticalCenter: parent.verticalCenter }
                            VqkIcon { id: arrow; name: "ft-arrow-right"; size: 12; tint: VqkStyle.secondary; anchors.verticalCenter: parent.verticalCenter }
                            PfField { width: (addRow.width - addRow.fixed) * 0.5; field: "remoteHost"; hint: "localhost"; anchors.verticalCenter: parent.verticalCenter }
                            PlainText { id: colon; text: ":"; color: VqkStyle.secondary; anchors.verticalCenter: parent.verticalCenter }
                            PfField { width: (addRow.width - addRow.fixed) * 0.25; field: "remotePort"; port: true; hint: UiCore.tr("Remote Port"); anchors.verticalCenter: parent.verticalCenter }
                            VqkPfPillButton {
                                id: add
                                objectName: "pfAdd"
                                text: UiCore.tr("Add")
                                anchors.verticalCenter: parent.verticalCenter
                                onTapped: root.page.add()
                            }
                        }
                    }
                }
                PfSection {
                    visible: !root.page.rdp && root.rules.length > 0
                    width: body.width
                    title: UiCore.lt("转发规则", "Rules") + " · " + root.rules.length
                    footer: UiCore.tr("not_close_tcp_tip")
                    Repeater {
                        model: root.rules
                        delegate: Column {
                            required property var modelData
                            required property int index
                            width: parent ? parent.width : 0
                            VqkHairline { width: parent.width; indent: 48; visible: index > 0 }
                            VqkPfRuleRow {
                                objectName: "pfRule:" + modelData.localPort
                                width: parent.width
                                localPort: modelData.localPort
                                remoteHost: modelData.remoteHost
                                remotePort: modelData.remotePort
                                deleteTip: UiCore.tr("Delete")
                                onDeleteRequested: root.page.remove(modelData.localPort)
                            }
                        }
                    }
                }
                // The empty state.
                Column {
                    objectName: "pfEmpty"
                    visible: !root.page.rdp && root.rules.length === 0
                    width: body.width
                    topPadding: 24
                    spacing: 8
                    VqkIcon { name: "pf-arrows"; size: 36; tint: VqkStyle.secondary; anchors.horizontalCenter: parent.horizontalCenter }
                    PlainText {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: UiCore.lt("暂无转发规则", "No forwarding rules")
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: VqkStyle.label
                    }
                    PlainText {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: UiCore.lt("在上方添加一条规则，即可开始监听本地端口", "Add a rule above to start listening on a local port")
                        font.pixelSize: 13
                        color: VqkStyle.secondary
                    }
                }
            }
        }
    }

    // ---- The classic look ----

    component ClassicButton: Rectangle {
        id: button
        property string text
        signal clicked()
        implicitWidth: label.implicitWidth + 24
        implicitHeight: 28
        radius: 4
        color: mouse.containsMouse ? Qt.darker(UiCore.theme.primaryButton, 1.1) : UiCore.theme.primaryButton
        PlainText {
            id: label
            anchors.centerIn: parent
            text: button.text
            wrapMode: Text.NoWrap
            color: UiCore.theme.primaryButtonText
        }
        MouseArea { id: mouse; anchors.fill: parent; hoverEnabled: true; cursorShape: Qt.PointingHandCursor; onClicked: button.clicked() }
    }

    component ClassicCell: PlainText {
        width: 1
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    }

    component ClassicInput: Rectangle {
        property alias field: input.field
        property alias port: input.port
        property alias hint: input.hint
        height: 28
        color: "transparent"
        border.width: 1
        border.color: input.activeFocus ? UiCore.theme.accent : UiCore.theme.outlineButtonBorder
        radius: 4
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        FieldInput {
            id: input
            objectName: "classicField:" + field
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
        }
    }

    Component {
        id: classicLook
        Column {
            id: classic
            padding: 12
            spacing: 12
            readonly property real inner: width - 2 * padding
            // The banner: "Listening ..." over the tip.
            Rectangle {
                objectName: "classicListening"
                visible: root.page.listening
                width: classic.inner
                height: banner.implicitHeight + 16
                color: "#007F00"
                Column {
                    id: banner
                    x: 12
                    y: 8
                    width: parent.width - 24
                    spacing: 4
                    PlainText { width: parent.width; text: UiCore.tr("Listening ..."); font.pixelSize: 15; font.weight: Font.DemiBold; color: "white" }
                    PlainText { width: parent.width; text: UiCore.tr("not_close_tcp_tip"); color: "white" }
                }
            }
            Rectangle {
                width: classic.inner
                height: Math.max(0, root.height - y - classic.padding)
                color: "transparent"
                border.width: 1
                border.color: UiCore.theme.outlineButtonBorder
                ListView {
                    id: table
                    objectName: "classicTable"
                    anchors.fill: parent
                    anchors.margins: 1
                    clip: true
                    readonly property int columns: root.page.rdp ? 3 : 4
                    readonly property real cell: width / columns
                    model: root.page.rdp ? 2 : root.rules.length + 2
                    delegate: Rectangle {
                        id: tableRow
                        required property int index
                        readonly property var rule: index >= 2 ? root.rules[index - 2] : null
                        objectName: "classicRow:" + index
                        width: table.width
                        height: 44
                        color: root.page.rdp ? "transparent" : root.page.classicRowColor(index, UiCore.theme.dark)
                        // Row 0: the column titles.
                        Row {
                            visible: tableRow.index === 0
                            anchors.fill: parent
                            Repeater {
                                model: root.page.rdp ? ["Local Port", "Remote Host", "Remote Port"]
                                                     : ["Local Port", "Remote Host", "Remote Port", "Action"]
                                delegate: ClassicCell {
                                    required property string modelData
                                    width: table.cell
                                    text: UiCore.tr(modelData)
                                    font.weight: Font.DemiBold
                                }
                            }
                        }
                        // Row 1 of a tunnel: the add row.
                        Row {
                            visible: tableRow.index === 1 && !root.page.rdp
                            x: 8
                            width: parent.width - 16
                            height: parent.height
                            spacing: 8
                            readonly property real share: (width - arrowCell.width - addButton.width - 4 * spacing) / 3
                            ClassicInput { width: parent.share; field: "localPort"; port: true }
                            PlainText { id: arrowCell; text: "→"; wrapMode: Text.NoWrap; anchors.verticalCenter: parent.verticalCenter }
                            ClassicInput { width: parent.share; field: "remoteHost"; hint: "localhost" }
                            ClassicInput { width: parent.share; field: "remotePort"; port: true }
                            ClassicButton { id: addButton; objectName: "classicAdd"; text: UiCore.tr("Add"); anchors.verticalCenter: parent.verticalCenter; onClicked: root.page.add() }
                        }
                        // Row 1 in RDP mode: "New RDP", an arrow, localhost and RDP.
                        Row {
                            visible: tableRow.index === 1 && root.page.rdp
                            anchors.fill: parent
                            Item {
                                width: table.cell
                                height: parent.height
                                ClassicButton { objectName: "classicNewRdp"; anchors.centerIn: parent; text: UiCore.tr("New RDP"); onClicked: root.page.newRdp() }
                            }
                            ClassicCell { width: table.cell; text: "→ localhost" }
                            ClassicCell { width: table.cell; text: "RDP" }
                        }
                        // A rule.
                        Row {
                            visible: tableRow.rule !== null
                            anchors.fill: parent
                            ClassicCell { width: table.cell; text: tableRow.rule ? String(tableRow.rule.localPort) : "" }
                            ClassicCell { width: table.cell; text: tableRow.rule ? tableRow.rule.remoteHost : "" }
                            ClassicCell { width: table.cell; text: tableRow.rule ? String(tableRow.rule.remotePort) : "" }
                            Item {
                                width: table.cell
                                height: parent.height
                                ActionIcon {
                                    objectName: "classicDelete"
                                    anchors.centerIn: parent
                                    glyph: "close"
                                    message: UiCore.tr("Delete")
                                    onTapped: if (tableRow.rule) root.page.remove(tableRow.rule.localPort)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
