// The edge-scroll thickness slider of the Display tab.
import QtQuick
import Quillon.Core

Item {
    property var control
    property bool product: false
    implicitHeight: 44
    EdgeThicknessSlider {
        width: Math.min(parent.width, 360)
        anchors.verticalCenter: parent.verticalCenter
        control: parent.control
    }
}
