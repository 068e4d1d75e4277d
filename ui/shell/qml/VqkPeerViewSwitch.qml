// The peers header's Cards / List switch.
import QtQuick
import Quillon.Core

Row {
    id: root
    property bool value: false
    property bool enabled: true
    signal changed(bool list)
    spacing: 4
    Repeater {
        model: [{"key": "peer-view-grid", "glyph": "\u25A6", "zh": "卡片", "en": "Cards", "list": false},
                {"key": "peer-view-list", "glyph": "\u2630", "zh": "列表", "en": "List", "list": true}]
        delegate: Rectangle {
            required property var modelData
            readonly property bool selected: modelData.list === root.value
            objectName: modelData.key
            width: Math.max(64, label.implicitWidth + 20); height: 32; radius: 6
            opacity: root.enabled ? 1 : 0.5
            color: selected ? Qt.rgba(UiCore.theme.accent.r, UiCore.theme.accent.g, UiCore.theme.accent.b, 0.10) : "transparent"
            Accessible.role: Accessible.Button
            Accessible.checked: selected
            Accessible.name: label.text
            PlainText {
                id: label
                anchors.centerIn: parent
                text: modelData.glyph + " " + UiCore.lt(modelData.zh, modelData.en)
                color: parent.selected ? UiCore.theme.accent : UiCore.theme.text
                font.pixelSize: 13
                wrapMode: Text.NoWrap
            }
            MouseArea { anchors.fill: parent; enabled: root.enabled; onClicked: root.changed(modelData.list) }
        }
    }
}
