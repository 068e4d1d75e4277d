// A product menu row over a VqkMenuRow entry: the shared product row (VqkMenuItemRow) as
// the generic entry draws it, 35 % and deaf while disabled, its icon at the end.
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
}
