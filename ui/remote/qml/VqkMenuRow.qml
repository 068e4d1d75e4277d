// A product menu row over a VqkMenuRow entry: the shared product row (VqkMenuItemRow) as
// the generic entry draws it, 35 % and deaf while disabled, its icon at the end (a button
// of its own when the entry's icon is its trailing control).
import QtQuick
import Quillon.Core

Item {
    id: host
    property var entry
    // The row the keyboard acts on.
    property bool current
    readonly property bool hovered: mouse.containsMouse
    readonly property bool enabledNow: entry ? entry.enabled : false
    objectName: "vqkMenuRow:" + (entry ? entry.text : "")
    implicitWidth: row.implicitWidth
    implicitHeight: 32
    opacity: enabledNow ? 1 : 0.35
    Accessible.role: Accessible.Button
    Accessible.name: entry ? entry.text : ""
    Accessible.onPressAction: if (host.entry) host.entry.tap()
    VqkMenuItemRow {
        id: row
        anchors.fill: parent
        entryRow: true
        text: host.entry ? host.entry.text : ""
        destructive: host.entry ? host.entry.destructive : false
        checked: host.entry && host.entry.hasCheck ? host.entry.checked : undefined
        hot: (mouse.containsMouse || host.current) && host.enabledNow
        trailingWidth: host.entry && host.entry.icon !== "" ? 16 + host.entry.iconSize : 0
        VqkMenuIcon {
            objectName: "vqkMenuIcon"
            visible: host.entry !== null && host.entry.icon !== ""
            name: host.entry ? host.entry.icon : ""
            size: host.entry ? host.entry.iconSize : 16
            tint: row.labelColor
            opacity: 0.8
            x: row.width - 12 - size
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    MouseArea {
        id: mouse
        objectName: "vqkMenuRowArea"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: if (host.entry) host.entry.tap()
    }
    // The trailing control takes its own clicks, over the row's.
    MouseArea {
        objectName: "vqkMenuRowTrailing"
        visible: host.entry !== null && host.entry.trailing
        width: host.entry ? host.entry.iconSize + 12 : 0
        height: parent.height
        x: parent.width - width - 6
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: if (host.entry) host.entry.tapTrailing()
    }
}
