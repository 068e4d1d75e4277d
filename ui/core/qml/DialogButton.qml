// A dialog button over its model: filled or outlined; a count-down shows in its label.
import QtQuick
import Quillon.Core

Rectangle {
    id: root
    required property var button
    property real fixedWidth: 0
    readonly property bool product: UiCore.product
    width: fixedWidth > 0 ? fixedWidth : label.implicitWidth + 28
    height: product ? 30 : 34
    radius: 8
    opacity: root.button.enabled ? 1 : 0.45
    color: root.button.outline ? UiCore.theme.outlineButton : root.button.danger ? UiCore.theme.error : UiCore.theme.primaryButton
    border.width: root.button.outline ? 1 : 0
    border.color: UiCore.theme.outlineButtonBorder
    activeFocusOnTab: true
    Keys.onSpacePressed: root.button.press()
    PlainText {
        id: label
        anchors.centerIn: parent
        text: root.button.label
        wrapMode: Text.NoWrap
        font.pixelSize: 13
        font.weight: root.product ? Font.DemiBold : Font.Medium
        color: root.button.outline ? UiCore.theme.outlineButtonText : root.button.danger ? "white" : UiCore.theme.primaryButtonText
    }
    MouseArea {
        anchors.fill: parent
        enabled: root.button.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: root.button.press()
    }
}
