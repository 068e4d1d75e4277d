// One of the tab bar's drawn glyphs in a colour.
import QtQuick

Image {
    property string name
    property color tint
    property int size: 12
    width: size
    height: size
    sourceSize: Qt.size(size, size)
    source: name.length > 0 ? "image://assets/tabbar/" + name + "?color=" + encodeURIComponent(tint.toString()) : ""
}
