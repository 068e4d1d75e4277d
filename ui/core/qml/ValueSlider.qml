// A slider whose thumb is a small box printing the value and its unit (52 x 24, radius 4);
// the box blends from the disabled to the enabled colour as the slider is enabled.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Slider {
    id: slider
    // What the thumb prints; the caller formats it (the value and the unit).
    property string thumbText
    property color accent: UiCore.theme.accent
    property string accessibleValue: thumbText
    implicitWidth: 200
    implicitHeight: 28
    Accessible.name: ""
    Accessible.description: accessibleValue

    background: Rectangle {
        x: slider.leftPadding
        y: slider.topPadding + slider.availableHeight / 2 - height / 2
        width: slider.availableWidth
        height: 4
        radius: 2
        color: Qt.rgba(slider.accent.r, slider.accent.g, slider.accent.b, 0.1)
        Rectangle {
            width: slider.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: slider.accent
            opacity: slider.enabled ? 1 : 0.4
        }
    }
    handle: Rectangle {
        objectName: "valueThumb"
        x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
        y: slider.topPadding + slider.availableHeight / 2 - height / 2
        width: 52
        height: 24
        radius: 4
        color: slider.enabled ? slider.accent : "#9e9e9e"
        Behavior on color { ColorAnimation { duration: 150 } }
        PlainText {
            anchors.centerIn: parent
            width: 48
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
            text: slider.thumbText
            color: "white"
            font.pixelSize: 12
            font.weight: Font.DemiBold
        }
    }
}
