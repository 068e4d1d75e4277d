// One of the automation pages' drawings, size by size, in one colour.
import QtQuick

Image {
    property string name
    property real size: 16
    property color color: "black"
    width: size
    height: size
    sourceSize: Qt.size(size, size)
    source: name.length > 0 ? "image://assets/vqk/mcp-" + name + "?color=" + encodeURIComponent(color.toString()) : ""
}
