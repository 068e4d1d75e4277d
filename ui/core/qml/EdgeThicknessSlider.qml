// The edge-scroll thickness, 20 to 150 px in steps of 1; disabled without a handler.
import QtQuick
import QtQuick.Controls
import Quillon.Core

ValueSlider {
    id: slider
    property var control
    objectName: "edgeThicknessSlider"
    enabled: control ? control.enabled : false
    from: control ? control.minimum : 20
    to: control ? control.maximum : 150
    stepSize: 1
    snapMode: Slider.SnapAlways
    value: control ? control.value : 100
    thumbText: control ? control.thumbText : ""
    accessibleValue: control ? control.spokenValue : ""
    onMoved: if (control) control.move(value)
}
