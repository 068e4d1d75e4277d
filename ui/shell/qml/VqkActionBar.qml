// The row of quick actions under a hero: equal cells of icon and label, hairline dividers,
// and the fixed More cell at the end. `actions` are {"key", "icon", "label"}, the last one
// the More cell.
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Quillon.Core

Item {
    id: bar
    objectName: "vqkActionBar"
    property var actions: []
    signal activated(string key)
    readonly property bool dark: UiCore.theme.dark
    readonly property color line: dark ? "#33FFFFFF" : "#1F000000"
    readonly property var glyphs: ({
        "documents": "\u2750", "refresh": "\u21BB", "shield": "\u25C8", "globe": "\u25CE",
        "grid": "\u2237", "folder": "\u25A4", "eye": "\u25C9", "code": "</>", "arrows": "\u21C4"
    })
    readonly property int cells: Math.max(0, actions.length - 1)
    height: 64
    Rectangle { width: parent.width; height: 1 / Screen.devicePixelRatio; color: bar.line }
    Row {
        id: row
        anchors.fill: parent
        Repeater {
            model: bar.cells
            delegate: Item {
                id: cell
                required property int index
                readonly property var action: bar.actions[index]
                objectName: "action:" + action.key
                width: (row.width - 56) / bar.cells
                height: row.height
                readonly property color tint: mouse.containsMouse ? "#2E7CF6" : UiCore.theme.text
                Row {
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, cell.width - 12)
                    spacing: 8
                    PlainText { text: bar.glyphs[cell.action.icon] || ""; color: cell.tint; font.pixelSize: 18; wrapMode: Text.NoWrap }
                    PlainText {
                        text: cell.action.label
                        color: cell.tint
                        font.pixelSize: 14
                        wrapMode: Text.NoWrap
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
                Rectangle {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 1 / Screen.devicePixelRatio; height: 22
                    color: bar.line
                }
                MouseArea { id: mouse; anchors.fill: parent; hoverEnabled: true; onClicked: bar.activated(cell.action.key) }
            }
        }
        Item {
            id: more
            readonly property var action: bar.actions.length ? bar.actions[bar.actions.length - 1] : ({ key: "", label: "" })
            objectName: "action:" + action.key
            width: 56; height: row.height
            PlainText {
                anchors.centerIn: parent
                text: "\u2237"
                font.pixelSize: 20
                wrapMode: Text.NoWrap
                color: moreMouse.containsMouse ? "#2E7CF6" : UiCore.theme.subText
            }
            MouseArea { id: moreMouse; anchors.fill: parent; hoverEnabled: true; onClicked: bar.activated(more.action.key) }
            ToolTip.text: more.action.label
            ToolTip.visible: moreMouse.containsMouse
            ToolTip.delay: 500
        }
    }
}
