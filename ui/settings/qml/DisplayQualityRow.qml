// The custom image quality and frame rate sliders of the Display tab.
import QtQuick
import Quillon.Core

Item {
    property var control
    property bool product: false
    implicitHeight: rows.implicitHeight + 8
    CustomImageQualityControl {
        id: rows
        objectName: "customQuality"
        x: parent.product ? 16 : 0
        y: 4
        width: parent.width - 2 * x
        control: parent.control
    }
}
