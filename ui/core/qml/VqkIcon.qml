// One of the product controls' glyphs ("assets/vqk/") in a colour, size × size.
import QtQuick

Image {
    property string name
    property color tint: "black"
    property int size: 16
    width: size
    height: size
    sourceSize: Qt.size(size * 2, size * 2)
    fillMode: Image.PreserveAspectFit
    source: name.length > 0 ? "image://assets/vqk/" + name + "?color=" + encodeURIComponent(tint.toString()) : ""
}
