// The trackpad speed control: a slider (10 to 1000 in steps of 10) and, beside it, the
// number field and "%". The field's edits and Enter go to the control's model.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Row {
    id: row
    property var control
    spacing: 8
    height: 36

    ValueSlider {
        id: slider
        objectName: "speedSlider"
        width: (row.width - field.width - percent.width - 2 * row.spacing)
        anchors.verticalCenter: parent.verticalCenter
        from: row.control.minimum
        to: row.control.maximum
        stepSize: row.control.stepSize
        snapMode: Slider.SnapAlways
        value: row.control.value
        thumbText: row.control.value
        onMoved: row.control.moveSlider(value)
    }
    TextField {
        id: field
        objectName: "speedField"
        width: 56
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: TextInput.AlignHCenter
        inputMethodHints: Qt.ImhDigitsOnly
        text: row.control.text
        onTextEdited: row.control.updateTextValue(text)
        onAccepted: row.control.submitTextValue(text)
    }
    PlainText {
        id: percent
        anchors.verticalCenter: parent.verticalCenter
        wrapMode: Text.NoWrap
        text: "%"
    }
}
