// A menu in the window's look; its items are the style's (plain-text) MenuItems.
import QtQuick
import QtQuick.Templates as T
import Quillon.Core

T.Menu {
    id: control
    readonly property var vqk: UiCore.theme.product
        ? UiCore.theme.look(control.parent ? control.parent.VqkTheme.variant : "ios", 1) : null
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    // Kept inside the window: a menu that would leave it is moved back in.
    margins: 0
    topPadding: vqk ? vqk.menuPadV : 0
    bottomPadding: vqk ? vqk.menuPadV : 0
    delegate: MenuItem { }
    contentItem: ListView {
        implicitHeight: contentHeight
        model: control.contentModel
        interactive: Window.window ? contentHeight + control.topPadding + control.bottomPadding > Window.window.height : false
        clip: true
        currentIndex: control.currentIndex
    }
    background: Rectangle {
        implicitWidth: 160
        implicitHeight: 32
        color: control.vqk ? control.vqk.menuBg : UiCore.theme.dialogBackground
        border.color: control.vqk ? control.vqk.menuOutline : UiCore.theme.dialogBorder
        border.width: control.vqk ? control.vqk.menuOutlineWidth : 1
        radius: control.vqk ? control.vqk.menuRadius : 4
    }
}
