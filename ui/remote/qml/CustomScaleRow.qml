// The custom scale row: "Decrease", the slider over 0..1 in 995 steps whose thumb prints
// the percent, "Increase"; a divider under it. Moves go to the row's model, which stores
// the percent once the slider rests.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Column {
    id: row
    property var controls
    property color accent: UiCore.theme.accent
    width: 260
    spacing: 4

    Row {
        spacing: 2
        height: 32
        width: row.width
        ScaleStepButton {
            objectName: "decreaseScale"
            glyph: "-"
            tip: row.controls ? row.controls.decreaseTip : ""
            onClicked: if (row.controls) row.controls.nudgeScale(-1)
        }
        ValueSlider {
            id: slider
            objectName: "customScaleSlider"
            width: row.width - 2 * 28 - 4
            anchors.verticalCenter: parent.verticalCenter
            from: 0
            to: 1
            stepSize: 1 / 995
            accent: row.accent
            value: row.controls ? row.controls.sliderPosition : 0
            thumbText: row.controls ? row.controls.thumbText(visualPosition) : ""
            Accessible.name: row.controls ? row.controls.sliderLabel : ""
            accessibleValue: row.controls ? row.controls.scaleValue + "%" : ""
            onMoved: if (row.controls) row.controls.onSliderChanged(value)
        }
        ScaleStepButton {
            objectName: "increaseScale"
            glyph: "+"
            tip: row.controls ? row.controls.increaseTip : ""
            onClicked: if (row.controls) row.controls.nudgeScale(1)
        }
    }
    Rectangle { width: row.width; height: 1; color: UiCore.theme.dialogBorder }
}
