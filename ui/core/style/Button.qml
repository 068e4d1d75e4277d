// A button drawn in the window's look; its label is plain text. In the product look its
// face is the product theme's (the shell's under `VqkTheme.desktop`): highlighted is the
// raised button, flat the text button, otherwise the outlined one.
import QtQuick
import QtQuick.Templates as T
import Quillon.Core

T.Button {
    id: control
    readonly property var vqk: UiCore.theme.product ? UiCore.theme.look(VqkTheme.variant, VqkTheme.hairline) : null
    readonly property string vqkKind: control.highlighted ? "raised" : control.flat ? "text" : "outlined"
    readonly property var vqkButton: vqk ? vqk[vqkKind] : null
    readonly property var vqkFace: vqk ? UiCore.theme.buttonFace(VqkTheme.variant, vqkKind, control.enabled,
                                                                 control.down, control.hovered, VqkTheme.hairline)
                                       : null
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 6
    horizontalPadding: vqkButton ? vqkButton.padH : 14
    verticalPadding: vqkButton ? vqkButton.padV : 6
    font.pixelSize: vqkButton ? vqkButton.textSize : 13
    font.weight: vqkButton ? vqkButton.weight : Font.Normal
    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: control.vqkFace ? control.vqkFace.fg
             : control.highlighted ? UiCore.theme.primaryButtonText : UiCore.theme.outlineButtonText
        opacity: control.vqkFace || control.enabled ? 1 : 0.5
    }
    background: Rectangle {
        objectName: "buttonFace"
        implicitWidth: control.vqkButton ? control.vqkButton.minW : 80
        implicitHeight: control.vqkButton ? (control.vqkButton.height || control.vqkButton.minH) : 32
        radius: control.vqkButton ? control.vqkButton.radius : 8
        visible: control.vqkFace || !control.flat || control.down || control.hovered
        color: control.vqkFace ? control.vqkFace.bg
             : control.highlighted ? UiCore.theme.primaryButton : UiCore.theme.outlineButton
        border.width: control.vqkButton ? control.vqkButton.outlineWidth : control.highlighted ? 0 : 1
        border.color: control.vqkButton ? control.vqkButton.outline : UiCore.theme.outlineButtonBorder
        opacity: !control.vqkFace && control.down ? 0.8 : 1
    }
}
