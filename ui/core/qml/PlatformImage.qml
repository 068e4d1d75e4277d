// A peer's platform at size × size (getPlatformImage), in `color` when set (svgColor);
// an empty platform keeps its box empty.
import QtQuick
import Quillon.Core

Image {
    property string platform
    property int size: 24
    property var color: null
    width: size
    height: size
    source: UiCore.platformImage(platform, color)
    sourceSize: Qt.size(size, size)
}
