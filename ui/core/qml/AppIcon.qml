// The app's icon at size × size (loadIcon).
import QtQuick

Image {
    property int size: 48
    width: size
    height: size
    source: "image://assets/icon"
    sourceSize: Qt.size(size, size)
}
