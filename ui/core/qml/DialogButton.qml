// A dialog button over its model: filled or outlined, a glyph before its label when the
// model names one; a count-down shows in its label.
import QtQuick
import QtQuick.Shapes
import Quillon.Core

Rectangle {
    id: root
    required property var button
    property real fixedWidth: 0
    readonly property bool product: UiCore.product
    width: fixedWidth > 0 ? fixedWidth : content.implicitWidth + 28
    height: product ? 30 : 34
    radius: 8
    opacity: root.button.enabled ? 1 : 0.45
    color: root.button.outline ? UiCore.theme.outlineButton : root.button.danger ? UiCore.theme.error : UiCore.theme.primaryButton
    border.width: root.button.outline ? 1 : 0
    border.color: UiCore.theme.outlineButtonBorder
    activeFocusOnTab: true
    Keys.onSpacePressed: root.button.press()
    Row {
        id: content
        anchors.centerIn: parent
        spacing: 6
        Shape {
            objectName: "buttonGlyph"
            visible: !!root.button.glyph
            width: 14
            height: 14
            anchors.verticalCenter: parent.verticalCenter
            ShapePath {
                strokeWidth: -1
                fillColor: label.color
                fillRule: ShapePath.OddEvenFill
                scale: Qt.size(14 / 16, 14 / 16)
                PathSvg { path: root.button.glyph || "" }
            }
        }
        PlainText {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            text: root.button.label
            wrapMode: Text.NoWrap
            font.pixelSize: 13
            font.weight: root.product ? Font.DemiBold : Font.Medium
            color: root.button.outline ? UiCore.theme.outlineButtonText : root.button.danger ? "white" : UiCore.theme.primaryButtonText
        }
    }
    MouseArea {
        anchors.fill: parent
        enabled: root.button.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: root.button.press()
    }
}
