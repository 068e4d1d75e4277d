// A tool tip in the window's look, after the pointer rests 1.5 s; its text is plain. It
// shows above its control, or below it where the window has no room above, never on it;
// and it gives way to a menu or a dialog opening over the window.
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
    function roomAbove() {
        return !parent || parent.mapToItem(null, 0, 0).y >= implicitHeight + 4 + margins
    }
    // Another popup shown in the window (a menu, a modal's dimmer).
    function othersShown() {
        const overlay = T.Overlay.overlay
        if (!overlay) return false
        for (let i = 0; i < overlay.children.length; ++i) {
            const item = overlay.children[i]
            if (item.visible && item !== background.parent && item !== contentItem.parent
                    && !item.toString().startsWith("QQuickOverlay")) return true
        }
        return false
    }
    function giveWay() {
        if (control.visible && (UiCore.layer.entries.length > 0 || othersShown())) control.close()
    }
    onAboutToShow: {
        y = roomAbove() ? -implicitHeight - 4 : parent.height + 4
        Qt.callLater(giveWay)
    }
    Connections {
        target: UiCore.layer
        function onEntriesChanged() { control.giveWay() }
    }
    // Nothing tells a tool tip that a menu opened over the window: it looks while it shows.
    Timer {
        running: control.visible
        interval: 100
        repeat: true
        onTriggered: control.giveWay()
    }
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
