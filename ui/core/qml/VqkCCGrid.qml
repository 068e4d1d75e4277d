// The tile grid (vqkCCGrid): every tile floor((W - 8 (n - 1)) / n) wide, flowing left to
// right with 8 between tiles and rows.
import QtQuick
import Quillon.Core

Flow {
    id: grid
    property int columns: 2
    readonly property real tileWidth: Vqk.gridTileWidth(width, columns)
    spacing: 8
    onChildrenChanged: {
        for (let i = 0; i < children.length; ++i) { const c = children[i]; c.width = Qt.binding(() => grid.tileWidth); }
    }
}
