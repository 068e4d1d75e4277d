// The custom image quality rows: the quality slider with its percent, "Bitrate" and, where
// more may be asked for, "More"; the frame-rate slider with its value and "FPS" when shown.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Column {
    id: rows
    property var control
    spacing: 8

    Row {
        spacing: 8
        width: rows.width
        height: 36
        ValueSlider {
            objectName: "qualitySlider"
            width: parent.width - qualityText.width - bitrate.width - (more.visible ? more.width + 8 : 0) - 24
            anchors.verticalCenter: parent.verticalCenter
            enabled: rows.control.qualityEnabled
            from: 10
            to: rows.control.qualityMax
            stepSize: (rows.control.qualityMax - 10) / rows.control.qualityDivisions
            snapMode: Slider.SnapAlways
            value: rows.control.quality
            thumbText: Math.round(value) + "%"
            onMoved: rows.control.setQuality(value)
        }
        PlainText {
            id: qualityText
            objectName: "qualityValue"
            width: 48
            anchors.verticalCenter: parent.verticalCenter
            wrapMode: Text.NoWrap
            text: Math.round(rows.control.quality) + "%"
        }
        PlainText {
            id: bitrate
            anchors.verticalCenter: parent.verticalCenter
            wrapMode: Text.NoWrap
            text: rows.control.bitrateLabel
        }
        CheckBox {
            id: more
            objectName: "moreQuality"
            visible: rows.control.showMore
            anchors.verticalCenter: parent.verticalCenter
            text: rows.control.moreLabel
            checked: rows.control.more
            onToggled: rows.control.onMoreChanged(checked)
        }
    }
    Row {
        visible: rows.control.showFps
        spacing: 8
        width: rows.width
        height: 36
        ValueSlider {
            objectName: "fpsSlider"
            width: parent.width - fpsText.width - fpsLabel.width - 16
            anchors.verticalCenter: parent.verticalCenter
            enabled: rows.control.fpsEnabled
            from: 5
            to: 120
            stepSize: 5
            snapMode: Slider.SnapAlways
            value: rows.control.fps
            thumbText: Math.round(value)
            onMoved: rows.control.setFps(value)
        }
        PlainText {
            id: fpsText
            width: 32
            anchors.verticalCenter: parent.verticalCenter
            wrapMode: Text.NoWrap
            text: Math.round(rows.control.fps)
        }
        PlainText {
            id: fpsLabel
            anchors.verticalCenter: parent.verticalCenter
            wrapMode: Text.NoWrap
            text: rows.control.fpsLabel
        }
    }
}
