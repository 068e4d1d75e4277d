// A session tab's content: its icon and label, and once the session has reported its
// connection the connection icon (with the connection and fingerprint tooltip), the link
// badge and the unread chat count. A mouse press with the secondary button alone goes to
// the model, which opens the tab's menu; every other press passes on to the tab.
import QtQuick
import Quillon.Core

Item {
    id: root
    objectName: "tabLabel:" + (model ? model.key : "")
    property var model
    property string icon
    property color iconTint: UiCore.theme.text
    property string label
    property color labelColor: UiCore.theme.text
    property real maxLabelWidth: 200
    readonly property bool connected: model ? model.valid : false
    implicitWidth: row.implicitWidth
    implicitHeight: Math.max(row.implicitHeight, 18)

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0
        TabbarGlyph {
            visible: root.icon.length > 0
            size: 18
            name: root.icon
            tint: root.iconTint
            anchors.verticalCenter: parent.verticalCenter
        }
        Item { width: 5; height: 1; visible: root.icon.length > 0 }
        Image {
            id: connectionIcon
            objectName: "connectionIcon"
            visible: root.connected
            width: 18; height: 18
            sourceSize: Qt.size(36, 36)
            source: root.connected ? root.model.connectionIcon : ""
            anchors.verticalCenter: parent.verticalCenter
            HoverHandler { id: iconHover }
            PlainToolTip {
                objectName: "connectionToolTip"
                visible: iconHover.hovered && root.connected
                text: root.connected ? root.model.toolTip : ""
            }
        }
        Item { width: 5; height: 1; visible: root.connected }
        PlainText {
            objectName: "tabLabelText"
            text: root.label
            width: Math.min(implicitWidth, root.maxLabelWidth)
            elide: Text.ElideRight
            wrapMode: Text.NoWrap
            color: root.labelColor
            anchors.verticalCenter: parent.verticalCenter
        }
        Item { width: 6; height: 1; visible: badge.visible }
        LinkStatsBadgeView {
            id: badge
            model: root.connected ? root.model.linkBadge : null
            anchors.verticalCenter: parent.verticalCenter
        }
        Item { width: 4; height: 1; visible: unread.visible }
        Badge {
            id: unread
            objectName: "tabUnread"
            count: root.connected ? root.model.unreadCount : 0
            size: 16
            fontSize: 10
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    // Under the icon's tooltip; takes the press only when it opened the menu.
    MouseArea {
        anchors.fill: parent
        z: -1
        acceptedButtons: Qt.AllButtons
        onPressed: (m) => {
            m.accepted = root.model ? root.model.pointerPress(root.deviceOf(m), m.buttons, mapToItem(null, m.x, m.y)) : false
        }
    }
    // Presses that Qt made from touch or pen are not the mouse's.
    function deviceOf(m) {
        return m.source === Qt.MouseEventNotSynthesized ? 1 : 2
    }
}
