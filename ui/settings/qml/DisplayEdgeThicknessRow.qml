// The edge-scroll thickness slider of the Display tab.
import QtQuick
import Quillon.Core

Item {
    property var control
    property bool product: false
    implicitHeight: 44
    EdgeThicknessSlider {
        x: parent.product ? 16 : 0
        width: Math.min(parent.width - 2 * x, 360)
        anchors.verticalCenter: parent.verticalCenter
        control: parent.control
    }
}
