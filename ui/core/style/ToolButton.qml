// A flat button of a tool row; its label is plain text.
import QtQuick
import QtQuick.Templates as T
import Quillon.Core

T.ToolButton {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 6
    font.pixelSize: 13
    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: UiCore.theme.text
        opacity: control.enabled ? 1 : 0.5
    }
    background: Rectangle {
        implicitWidth: 32
        implicitHeight: 32
        radius: 6
        color: control.down || control.hovered ? UiCore.theme.card : "transparent"
    }
}
