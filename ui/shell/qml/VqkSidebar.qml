// The shell's sidebar: this device and All devices, Start assist and Favorites, and MCP,
// in three sections that fold; the version badge at its foot.
import QtQuick
import QtQuick.Window
import Quillon.Core

Rectangle {
    id: bar
    objectName: "vqkSidebar"
    required property var shell
    readonly property bool dark: UiCore.theme.dark
    width: 248
    gradient: Gradient {
        GradientStop { position: 0; color: bar.dark ? "#232326" : "#EEF1F6" }
        GradientStop { position: 1; color: bar.dark ? "#1B1B1E" : "#E6EAF1" }
    }

    component SectionHeader: Item {
        id: header
        property string glyph
        property string title
        property bool expanded
        signal toggled()
        width: parent.width; height: 30
        Row {
            x: 16; spacing: 8
            anchors.verticalCenter: parent.verticalCenter
            PlainText { text: header.glyph; color: UiCore.theme.subText; font.pixelSize: 13; wrapMode: Text.NoWrap }
            PlainText { text: header.title; color: UiCore.theme.subText; font.pixelSize: 12; font.weight: Font.DemiBold; wrapMode: Text.NoWrap }
        }
        PlainText {
            anchors.right: parent.right; anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: header.expanded ? "\u02C4" : "\u02C5"
            color: UiCore.theme.subText
        }
        MouseArea { anchors.fill: parent; onClicked: header.toggled() }
    }

    component NavRow: Rectangle {
        id: row
        property string tile
        property color tileColor: "#2E7CF6"
        property string label
        property color dot: "transparent"
        property bool hasDot: false
        property bool selected
        property int badge: 0
        signal tapped()
        x: 10; width: parent.width - 20; height: 38; radius: 8
        color: selected ? (bar.dark ? "#33FFFFFF" : "#1F2E7CF6") : mouse.containsMouse ? (bar.dark ? "#1AFFFFFF" : "#0F000000") : "transparent"
        Item {
            id: lead
            width: 34; height: parent.height
            Rectangle {
                visible: row.hasDot
                anchors.centerIn: parent
                width: 6; height: 6; radius: 3
                color: row.dot
            }
        }
        Rectangle {
            id: tileBox
            anchors.left: lead.right
            anchors.verticalCenter: parent.verticalCenter
            width: 22; height: 22; radius: 6
            color: row.tileColor
            PlainText { anchors.centerIn: parent; text: row.tile; color: "white"; font.pixelSize: row.tile.length > 1 ? 8 : 12; font.bold: row.tile.length > 1; wrapMode: Text.NoWrap }
        }
        PlainText {
            anchors.left: tileBox.right; anchors.leftMargin: 10
            anchors.right: badgeBox.visible ? badgeBox.left : parent.right; anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: row.label
            font.pixelSize: 13
            elide: Text.ElideRight
            wrapMode: Text.NoWrap
            maximumLineCount: 1
        }
        Rectangle {
            id: badgeBox
            objectName: "controlledBadge"
            visible: row.badge >= 1
            anchors.right: parent.right; anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: badgeRow.implicitWidth + 10; height: 18; radius: 9
            color: "transparent"
            border.color: "#2E7CF6"
            Row {
                id: badgeRow
                anchors.centerIn: parent; spacing: 3
                PlainText { text: "\u25AD"; color: "#2E7CF6"; font.pixelSize: 10; wrapMode: Text.NoWrap }
                PlainText { text: String(row.badge); color: "#2E7CF6"; font.pixelSize: 11; wrapMode: Text.NoWrap }
            }
        }
        MouseArea { id: mouse; anchors.fill: parent; hoverEnabled: true; onClicked: row.tapped() }
    }

    Rectangle {
        anchors.right: parent.right
        width: 1 / Screen.devicePixelRatio; height: parent.height
        color: bar.dark ? "#33FFFFFF" : "#1F000000"
    }

    Column {
        width: parent.width
        Item {
            objectName: "dragStrip"
            width: parent.width; height: 46
            DragHandler { target: null; onActiveChanged: if (active && bar.Window.window) bar.Window.window.startSystemMove() }
        }
        SectionHeader {
            objectName: "devicesSection"
            glyph: "\u25AD"
            title: UiCore.lt("我的设备", "My devices")
            expanded: bar.shell.devicesExpanded
            onToggled: bar.shell.toggleSection(0)
        }
        Column {
            visible: bar.shell.devicesExpanded
            width: parent.width
            NavRow {
                objectName: "navDevice"
                tile: "\u2318"
                label: bar.shell.sidebarDeviceLabel
                hasDot: true
                dot: bar.shell.online ? "#34C759" : "#B0B4BB"
                badge: bar.shell.videoConnCount
                selected: bar.shell.page === 0
                onTapped: bar.shell.navigate(0)
            }
            NavRow {
                objectName: "navAllDevices"
                tile: "\u2237"
                tileColor: "#5B8DEF"
                label: UiCore.lt("全部设备", "All devices")
                selected: bar.shell.page === 1
                onTapped: bar.shell.navigate(1)
            }
        }
        Item { width: 1; height: 8 }
        SectionHeader {
            objectName: "assistSection"
            glyph: "\u25A3"
            title: UiCore.lt("远程协助", "Remote assist")
            expanded: bar.shell.assistExpanded
            onToggled: bar.shell.toggleSection(1)
        }
        Column {
            visible: bar.shell.assistExpanded
            width: parent.width
            NavRow {
                objectName: "navAssist"
                tile: "\u2197"
                label: UiCore.lt("开始协助", "Start assist")
                selected: bar.shell.page === 2
                onTapped: bar.shell.navigate(2)
            }
            NavRow {
                objectName: "navFavorites"
                tile: "\u2605"
                tileColor: "#F5A623"
                label: UiCore.lt("收藏设备", "Favorites")
                selected: bar.shell.page === 3
                onTapped: bar.shell.navigate(3)
            }
        }
        Item { width: 1; height: 8 }
        SectionHeader {
            objectName: "toolsSection"
            glyph: "\u2692"
            title: UiCore.lt("工具", "Tools")
            expanded: bar.shell.toolsExpanded
            onToggled: bar.shell.toggleSection(2)
        }
        Column {
            visible: bar.shell.toolsExpanded
            width: parent.width
            NavRow {
                objectName: "navMcp"
                tile: "mcp"
                label: "MCP"
                selected: bar.shell.page === 4
                onTapped: bar.shell.navigate(4)
            }
        }
    }
    VqkVersionBadge {
        objectName: "versionBadge"
        update: bar.shell.update
        anchors.bottom: parent.bottom; anchors.bottomMargin: 12
        x: 16
        width: Math.min(implicitWidth, bar.width - 32)
    }
}
