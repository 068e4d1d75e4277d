// The edge-scroll thickness, 20 to 150 px in steps of 1; disabled without a handler.
import QtQuick
import QtQuick.Controls
import Quillon.Core

ValueSlider {
    id: slider
    property var control
    objectName: "edgeThicknessSlider"
    enabled: control.enabled
    from: control.minimum
    to: control.maximum
    stepSize: 1
    snapMode: Slider.SnapAlways
    value: control.value
    thumbText: control.thumbText
    accessibleValue: control.spokenValue
    onMoved: control.move(value)
}
