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
        y: 4
        width: parent.width
        control: parent.control
    }
}
