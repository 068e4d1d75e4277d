// One forwarding rule in the product look (VqkPfRuleRow): two opposite arrows on blue, the
// local port, an arrow and host:port cut with an ellipsis, a green dot and the delete
// button, which shows and takes the pointer only while the row is hovered (120 ms fade).
import QtQuick
import Quillon.Core

Item {
    id: row
    property int localPort
    property string remoteHost
    property int remotePort
    property string deleteTip
    readonly property bool hovered: hover.hovered
    signal deleteRequested()
    implicitHeight: 44
    HoverHandler { id: hover }
    Rectangle {
        objectName: "pfRowFill"
        // Inset, so that the tint keeps clear of the group's rounded corners.
        anchors.fill: parent
        anchors.margins: 4
        radius: 8
        color: row.hovered ? Vqk.ftHover : "transparent"
    }
    VqkSettingsIcon {
        id: lead
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        icon: "pf-arrows"
        color: VqkStyle.accent
    }
    Row {
        id: route
        anchors.left: lead.right
        anchors.leftMargin: 12
        anchors.right: dot.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        PlainText {
            objectName: "pfLocal"
            text: String(row.localPort)
            wrapMode: Text.NoWrap
            font.pixelSize: 13
            font.weight: Font.Medium
            color: VqkStyle.label
        }
        VqkIcon { name: "ft-arrow-right"; size: 12; tint: VqkStyle.secondary; anchors.verticalCenter: parent.verticalCenter }
        PlainText {
            objectName: "pfTarget"
            width: Math.max(0, route.width - x)
            text: row.remoteHost + ":" + row.remotePort
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
            font.pixelSize: 13
            color: VqkStyle.label
        }
    }
    Rectangle {
        id: dot
        objectName: "pfDot"
        width: 8; height: 8; radius: 4
        color: "#34C759"
        anchors.right: del.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
    }
    VqkHover {
        id: del
        objectName: "pfDelete"
        width: 22; height: 22
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        hasAction: row.hovered
        enabled: row.hovered
        toolTip: row.deleteTip
        opacity: row.hovered ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 120 } }
        onTapped: row.deleteRequested()
        VqkIcon { anchors.centerIn: parent; name: "pf-minus-circle"; size: 18; tint: "#FF3B30" }
    }
}
