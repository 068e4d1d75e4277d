// A menu entry in the window's look; its label is plain text.
import QtQuick
import QtQuick.Templates as T
import Quillon.Core

T.MenuItem {
    id: control
    readonly property var vqk: UiCore.theme.product
        ? UiCore.theme.look(control.menu && control.menu.parent ? control.menu.parent.VqkTheme.variant : "ios", 1) : null
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 6
    horizontalPadding: 12
    font.pixelSize: vqk ? vqk.menuTextSize : 13
    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        color: control.vqk ? control.vqk.menuText : UiCore.theme.text
        opacity: control.enabled ? 1 : 0.5
    }
    background: Rectangle {
        implicitWidth: 160
        implicitHeight: 32
        radius: 4
        color: control.highlighted || control.down ? UiCore.theme.card : "transparent"
    }
}
