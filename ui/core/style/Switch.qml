// A switch in the window's look: a track and a thumb, the accent when on; no halo;
// plain-text label.
import QtQuick
import QtQuick.Templates as T
import Quillon.Core

T.Switch {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 4
    spacing: 8
    font.pixelSize: 13
    indicator: Rectangle {
        implicitWidth: 34
        implicitHeight: 14
        x: control.text ? control.leftPadding : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: 7
        color: UiCore.theme.switchTrack(control.checked, control.enabled)
        Rectangle {
            width: 20
            height: 20
            radius: 10
            y: (parent.height - height) / 2
            x: control.checked ? parent.width - width : 0
            color: UiCore.theme.switchThumb(control.checked, control.enabled)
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
        color: UiCore.theme.text
        opacity: control.enabled ? 1 : 0.5
    }
}
