// A radio in the window's look: a ring, filled with a dot when chosen, in the accent or
// the text's tones (never a white disc on the dark theme); no halo; plain-text label.
import QtQuick
import QtQuick.Templates as T
import Quillon.Core

T.RadioButton {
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
        implicitWidth: 18
        implicitHeight: 18
        x: control.text ? control.leftPadding : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: width / 2
        color: "transparent"
        border.width: 2
        opacity: control.vqk && !control.enabled ? 0.45 : 1
        border.color: control.vqk ? (control.checked ? control.vqk.radioOn : control.vqk.radioOff)
                                  : UiCore.theme.radio(control.checked, control.enabled)
        Rectangle {
            anchors.centerIn: parent
            width: 8
            height: 8
            radius: 4
            color: control.vqk ? control.vqk.radioOn : UiCore.theme.radio(true, control.enabled)
            visible: control.checked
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
