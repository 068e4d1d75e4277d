// A button of the automation pages: filled blue when primary, else grey with a blue (or
// red when danger) label; without a handler (`enabled` false) its label is grey.
import QtQuick
import Quillon.Core

Rectangle {
    id: action
    property string label
    property string icon
    property bool primary: false
    property bool danger: false
    signal activated()
    readonly property color secondary: UiCore.theme.dark ? "#FF9B9DA7" : "#FF737780"
    readonly property color tint: primary ? "white" : danger ? "#FFD94B4B" : "#FF007AFF"
    implicitWidth: row.implicitWidth + 28
    implicitHeight: Math.max(38, row.implicitHeight + 18)
    radius: 12
    color: primary ? "#FF007AFF" : (UiCore.theme.dark ? "#FF33353C" : "#FFF1F3F6")
    opacity: mouse.pressed ? 0.8 : 1
    activeFocusOnTab: enabled
    Keys.onSpacePressed: if (enabled) activated()
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 7
        VqkMcpGlyph {
            visible: action.icon.length > 0
            name: action.icon
            size: 16
            color: action.tint
            anchors.verticalCenter: parent.verticalCenter
        }
        PlainText {
            text: action.label
            wrapMode: Text.NoWrap
            font.pixelSize: 13
            font.weight: Font.Medium
            color: action.enabled ? action.tint : action.secondary
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        enabled: action.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: action.activated()
    }
}
