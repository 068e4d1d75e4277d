// A connection's tab: its name (its number as a tooltip after 1 s) and the unread badge.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Row {
    id: l
    property var model
    property string icon
    property color iconTint
    property string label
    property color labelColor
    property real maxLabelWidth: 100
    spacing: 4
    PlainText {
        id: text
        text: l.label
        width: Math.min(implicitWidth, l.maxLabelWidth)
        elide: Text.ElideRight
        wrapMode: Text.NoWrap
        color: l.labelColor
        anchors.verticalCenter: parent.verticalCenter
        HoverHandler { id: hover }
        ToolTip.visible: hover.hovered
        ToolTip.delay: 1000
        ToolTip.text: l.model ? String(l.model.id) : ""
    }
    Badge {
        objectName: "unreadBadge"
        count: l.model ? l.model.unreadChatMessageCount : 0
        anchors.verticalCenter: parent.verticalCenter
    }
}
