// A button drawn in the window's look; its label is plain text.
import QtQuick
import QtQuick.Templates as T
import Quillon.Core

T.Button {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 6
    horizontalPadding: 14
    font.pixelSize: 13
    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: control.highlighted ? UiCore.theme.primaryButtonText : UiCore.theme.outlineButtonText
        opacity: control.enabled ? 1 : 0.5
    }
    background: Rectangle {
        implicitWidth: 80
        implicitHeight: 32
        radius: 8
        visible: !control.flat || control.down || control.hovered
        color: control.highlighted ? UiCore.theme.primaryButton : UiCore.theme.outlineButton
        border.width: control.highlighted ? 0 : 1
        border.color: UiCore.theme.outlineButtonBorder
        opacity: control.down ? 0.8 : 1
    }
}
