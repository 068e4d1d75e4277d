// A coloured icon tile (VqkTileIcon): radius 0.24 × size, the icon white at 0.64 × size.
import QtQuick
import Quillon.Core

Rectangle {
    id: tile
    property string icon
    property int size: 22
    width: size
    height: size
    radius: 0.24 * size
    VqkIcon { objectName: "tileGlyph"; anchors.centerIn: parent; name: tile.icon; size: Vqk.iconGlyphSize(tile.size, 0.64); tint: "white" }
}
