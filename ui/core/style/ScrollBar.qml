// A scroll bar in the window's look: a 6 px thumb 4 px from the view's edge, its colour by
// state (dragged, hovered, otherwise).
import QtQuick
import QtQuick.Templates as T
import Quillon.Core

T.ScrollBar {
    id: control
    readonly property var vqk: UiCore.theme.product ? UiCore.theme.look(VqkTheme.variant, VqkTheme.hairline) : null
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 0
    rightPadding: control.vertical ? UiCore.theme.scrollbarMargin : 0
    bottomPadding: control.horizontal ? UiCore.theme.scrollbarMargin : 0
    visible: control.policy !== T.ScrollBar.AlwaysOff
    minimumSize: orientation === Qt.Horizontal ? height / width : width / height
    contentItem: Rectangle {
        implicitWidth: control.interactive ? UiCore.theme.scrollbarThickness : 2
        implicitHeight: control.interactive ? UiCore.theme.scrollbarThickness : 2
        radius: width / 2
        color: control.vqk ? control.vqk.scrollThumb : UiCore.theme.scrollbarThumb(control.pressed, control.hovered)
        opacity: control.policy === T.ScrollBar.AlwaysOn || (control.active && control.size < 1.0) ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
    }
}
