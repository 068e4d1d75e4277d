// The custom image quality: the quality control, then Close.
import QtQuick
import Quillon.Core

AlertFrame {
    id: box
    property var dialog
    property var model
    readonly property bool product: UiCore.product
    title: model.title
    minWidth: 360
    maxWidth: 500
    naturalWidth: 420
    actions: product ? [] : model.buttons

    CustomImageQualityControl { width: parent.width; control: box.model.control }
    ButtonRow { visible: box.product; buttons: box.model.buttons; width: parent.width }
}
