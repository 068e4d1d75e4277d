// An avatar: the checked image, or the fallback.
import QtQuick
import Quillon.Core

Item {
    id: avatar
    required property var model
    property real size: 40
    default property alias fallback: fallbackHolder.data
    width: size; height: size
    Image {
        id: image
        anchors.fill: parent
        visible: !avatar.model.fallback && status === Image.Ready
        source: avatar.model.fallback ? "" : avatar.model.source
        fillMode: Image.PreserveAspectCrop
        sourceSize.width: 1024; sourceSize.height: 1024
    }
    Item { id: fallbackHolder; anchors.fill: parent; visible: !image.visible }
}
