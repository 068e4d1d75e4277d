// A location field's frame (vqkFieldFrame): 28 high, radius 7, on the field colour, 8 free
// at the left and 2 at the right, the content left-aligned and centred vertically.
import QtQuick
import Quillon.Core

Rectangle {
    id: frame
    default property alias content: inner.data
    implicitHeight: 28
    height: 28
    radius: 7
    color: Vqk.ftField
    Item {
        id: inner
        x: 8
        width: Math.max(0, frame.width - 10)
        height: frame.height
    }
}
