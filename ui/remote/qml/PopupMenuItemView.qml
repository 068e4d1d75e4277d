// A classic popup-menu item: the content's label (and a switch's check box, scaled to 0.8,
// or the content's trailing button, at the end), padded, at least 20 high. A press goes to the content when it has a press of
// its own (a flat button, padded 8 at its sides), else to the item (its tap, then the menu
// closes).
import QtQuick
import QtQuick.Controls
import Quillon.Core

Item {
    id: row
    property var entry
    // The row the keyboard acts on.
    property bool current
    readonly property bool hovered: mouse.containsMouse
    readonly property var content: entry ? entry.content : null
    readonly property bool own: content !== null && content.kind !== "label"
    objectName: "menuItem:" + (content ? content.text : "")
    readonly property real buttonPad: own ? 8 : 0
    readonly property real boxPadLeft: (entry ? entry.padLeft : 16) + buttonPad + (content ? content.padLeft : 0)
    readonly property real boxPadRight: (entry ? entry.padRight : 16) + buttonPad + (content ? content.padRight : 0)
    readonly property bool hasTrailing: content !== null && content.trailingIcon !== ""
    implicitWidth: content && content.boxWidth >= 0 ? content.boxWidth
                   : boxPadLeft + label.implicitWidth + (check.visible ? 8 + check.width : 0)
                     + (hasTrailing ? 8 + trailing.width : 0) + boxPadRight
    Accessible.role: Accessible.Button
    Accessible.name: content ? content.text : ""
    Accessible.onPressAction: if (row.entry) row.entry.use()
    implicitHeight: Math.max(32, 20 + (entry ? entry.padTop + entry.padBottom : 0)
                                  + (content ? content.padTop + content.padBottom : 0))
    Rectangle {
        anchors.fill: parent
        color: (mouse.containsMouse || row.current) && (!row.own || row.content.pressable)
               ? Qt.rgba(UiCore.theme.text.r, UiCore.theme.text.g, UiCore.theme.text.b, 0.08) : "transparent"
    }
    MouseArea {
        id: mouse
        objectName: "menuItemArea"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: !row.own || row.content.pressable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: if (row.entry) row.entry.use()
    }
    PlainText {
        id: label
        objectName: "menuLabel"
        x: row.boxPadLeft
        width: Math.max(0, (check.visible ? check.x - 8 : row.hasTrailing ? trailing.x - 8
                                                                           : row.width - row.boxPadRight) - x)
        anchors.verticalCenter: parent.verticalCenter
        text: row.content ? row.content.text : ""
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
        font.pixelSize: 14
        font.weight: Font.Normal
        color: row.content && row.content.greyed ? "#9E9E9E" : UiCore.theme.text
    }
    CheckBox {
        id: check
        objectName: "menuCheck"
        visible: row.content !== null && row.content.hasCheck
        scale: 0.8
        x: row.width - row.boxPadRight - width
        anchors.verticalCenter: parent.verticalCenter
        enabled: row.content !== null && row.content.checkEnabled
        checked: row.content !== null && row.content.checked
        onToggled: {
            const v = checked;
            checked = Qt.binding(() => row.content !== null && row.content.checked);
            row.content.check(v);
        }
    }
    // The content's own small button (an edit pencil): its press is not the row's.
    Item {
        id: trailing
        objectName: "menuTrailing"
        visible: row.hasTrailing
        width: 28 * (row.content ? row.content.trailingScale : 1)
        height: width
        x: row.width - row.boxPadRight - width
        anchors.verticalCenter: parent.verticalCenter
        opacity: row.content && row.content.greyed ? 0.4 : 1
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: trailingArea.containsMouse && row.content && row.content.pressable
                   ? Qt.rgba(UiCore.theme.text.r, UiCore.theme.text.g, UiCore.theme.text.b, 0.12) : "transparent"
        }
        VqkMenuIcon {
            anchors.centerIn: parent
            name: row.content ? row.content.trailingIcon : ""
            size: 20 * (row.content ? row.content.trailingScale : 1)
            tint: UiCore.theme.text
        }
        MouseArea {
            id: trailingArea
            objectName: "menuTrailingArea"
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: if (row.content) row.content.pressTrailing()
        }
    }
}
