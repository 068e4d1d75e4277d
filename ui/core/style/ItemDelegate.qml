// A list row in the window's look (radius 5); its label is plain text.
import QtQuick
import QtQuick.Templates as T
import Quillon.Core

T.ItemDelegate {
    id: control
    readonly property var vqk: UiCore.theme.product ? UiCore.theme.look(VqkTheme.variant, VqkTheme.hairline) : null
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 8
    horizontalPadding: 12
    font.pixelSize: 13
    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        color: UiCore.theme.text
        opacity: control.enabled ? 1 : 0.5
    }
    background: Rectangle {
        implicitWidth: 100
        implicitHeight: 36
        radius: 5
        color: !(control.down || control.highlighted || control.hovered) ? "transparent"
             : control.vqk && control.vqk.compact ? control.vqk.hoverFill : UiCore.theme.card
    }
}
