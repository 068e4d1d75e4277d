// The settings radio (VqkRadio): a 14 circle, selected when its value is the group's; a
// tap reports its own value.
import QtQuick
import Quillon.Core

VqkCheckbox {
    id: radio
    property var own
    property var groupValue
    signal picked(var value)
    round: true
    value: own === groupValue
    onChangedTo: radio.picked(radio.own)
}
