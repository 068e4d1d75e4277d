// The top bar's bell: its unread badge, and the message panel on a press.
import QtQuick
import QtQuick.Controls
import Quillon.Core
import Quillon.Shell

Item {
    id: bell
    objectName: "messageBell"
    width: 28
    height: 28
    VqkMessageBellModel { id: state }
    HoverHandler { id: hover }
    VqkLineGlyph {
        id: icon
        anchors.centerIn: parent
        name: "bell"
        size: 20
        tint: hover.hovered ? "#2E7CF6" : UiCore.theme.subText
    }
    Rectangle {
        objectName: "badge"
        visible: state.unread > 0
        x: icon.x + icon.width + 6 - width
        y: icon.y - 5
        height: 16
        width: Math.max(16, count.implicitWidth + 8)
        radius: 8
        color: "#FF3B30"
        PlainText { id: count; anchors.centerIn: parent; text: state.badge; color: "white"; font.pixelSize: 10; font.bold: true; wrapMode: Text.NoWrap }
    }
    TapHandler { onTapped: state.open() }
    ToolTip.visible: hover.hovered
    ToolTip.text: state.tip
    ToolTip.delay: UiCore.theme.toolTipDelay
}
