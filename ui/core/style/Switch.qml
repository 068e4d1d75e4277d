// A switch in the window's look: a track and a thumb, the accent when on; no halo;
// plain-text label.
import QtQuick
import QtQuick.Templates as T
import Quillon.Core

T.Switch {
    id: control
    readonly property var vqk: UiCore.theme.product ? UiCore.theme.look(VqkTheme.variant, VqkTheme.hairline) : null
    // Without a text the indicator alone gives the width.
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding,
                            implicitIndicatorWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 4
    spacing: 8
    font.pixelSize: 13
    indicator: Rectangle {
        implicitWidth: control.vqk ? 38 : 34
        implicitHeight: control.vqk ? 22 : 14
        opacity: control.vqk && !control.enabled ? 0.45 : 1
        x: control.text ? control.leftPadding : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.vqk ? (control.checked ? control.vqk.switchTrackOn : control.vqk.switchTrackOff)
                           : UiCore.theme.switchTrack(control.checked, control.enabled)
        // A product track that is off has an outline: its fill alone hardly shows on a card.
        border.width: control.vqk && !control.checked ? 1 : 0
        border.color: control.vqk ? control.vqk.switchOutlineOff : "transparent"
        Rectangle {
            // The product thumb sits inside its track, 2 from the edges.
            width: control.vqk ? 18 : 20
            height: width
            radius: width / 2
            y: (parent.height - height) / 2
            x: control.checked ? parent.width - width - (control.vqk ? 2 : 0) : (control.vqk ? 2 : 0)
            color: control.vqk ? control.vqk.switchThumb : UiCore.theme.switchThumb(control.checked, control.enabled)
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, 0.12)
            Behavior on x { NumberAnimation { duration: 120 } }
        }
    }
    contentItem: Text {
        leftPadding: control.text ? control.indicator.width + control.spacing : 0
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        color: control.vqk ? UiCore.theme.vqk.text : UiCore.theme.text
        opacity: control.enabled ? 1 : 0.5
    }
}
