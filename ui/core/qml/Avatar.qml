// An avatar: the checked image covering the square, its corners rounded (a circle by
// default), or the fallback when it has none or it fails to load.
import QtQuick
import Qt5Compat.GraphicalEffects
import Quillon.Core

Item {
    id: avatar
    required property var model
    property real size: 40
    property real borderRadius: size / 2
    default property alias fallback: fallbackHolder.data
    width: size; height: size
    Image {
        id: image
        anchors.fill: parent
        visible: !avatar.model.fallback && status === Image.Ready
        source: avatar.model.fallback ? "" : avatar.model.source
        fillMode: Image.PreserveAspectCrop
        sourceSize.width: 1024; sourceSize.height: 1024
        // The rounded clip needs shaders; the software renderer draws the square.
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: OpacityMask {
            maskSource: Rectangle { width: avatar.size; height: avatar.size; radius: avatar.borderRadius }
        }
    }
    Item { id: fallbackHolder; anchors.fill: parent; visible: !image.visible }
}
