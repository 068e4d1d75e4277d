// The trackpad speed: the speed slider, its number field and "%", then Cancel and OK.
import QtQuick
import QtQuick.Controls
import Quillon.Core

AlertFrame {
    id: box
    property var dialog
    property var model
    readonly property bool product: UiCore.product
    minWidth: 320
    maxWidth: 500
    naturalWidth: 400
    actions: product ? [] : model.buttons

    PlainText {
        objectName: "title"
        text: box.model.title
        wrapMode: Text.NoWrap
        font.pixelSize: box.product ? 15 : 21
        font.weight: box.product ? Font.DemiBold : Font.Normal
    }
    TrackpadSpeedControl {
        width: parent.width
        control: box.model.control
        enabled: !box.model.saving
    }
    ButtonRow { visible: box.product; buttons: box.model.buttons; width: parent.width }
}
