// A tool tip in the window's look, after the pointer rests 1.5 s; its text is plain.
import QtQuick
import QtQuick.Templates as T
import Quillon.Core

T.ToolTip {
    id: control
    // A tool tip is a popup: it takes the theme of the item it belongs to.
    readonly property var vqk: UiCore.theme.product
        ? UiCore.theme.look(control.parent ? control.parent.VqkTheme.variant : "ios", 1) : null
    x: parent ? (parent.width - implicitWidth) / 2 : 0
    y: -implicitHeight - 4
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    delay: vqk ? vqk.tipDelayMs : UiCore.theme.toolTipDelay
    margins: 6
    horizontalPadding: 8
    verticalPadding: 4
    font.pixelSize: vqk ? vqk.tipTextSize : 12
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent
    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        wrapMode: Text.Wrap
        color: control.vqk ? control.vqk.tipText : UiCore.theme.toolTipText
    }
    background: Rectangle {
        objectName: "toolTipFace"
        radius: control.vqk ? control.vqk.tipRadius : 4
        color: control.vqk ? control.vqk.tipBg : UiCore.theme.toolTipBackground
    }
}
