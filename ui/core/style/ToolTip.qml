// A tool tip in the window's look, after the pointer rests 1.5 s; its text is plain.
import QtQuick
import QtQuick.Templates as T
import Quillon.Core

T.ToolTip {
    id: control
    x: parent ? (parent.width - implicitWidth) / 2 : 0
    y: -implicitHeight - 4
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    delay: UiCore.theme.toolTipDelay
    margins: 6
    horizontalPadding: 8
    verticalPadding: 4
    font.pixelSize: 12
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent
    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        wrapMode: Text.Wrap
        color: UiCore.theme.toolTipText
    }
    background: Rectangle {
        radius: 4
        color: UiCore.theme.toolTipBackground
    }
}
